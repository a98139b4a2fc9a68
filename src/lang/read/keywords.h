// The reserved words of the model and property language with the grammar token
// each stands for, and the syntax masks that say in which dialects a word is
// reserved. The scanner and the XML reader's name check consult it.
#pragma once

#include <cstddef>

namespace ORVA {

/// Bits of a syntax mask. A text is read with one of the masks 9 (old model
/// text), 10 (new model text), 4 (old property text) or 36 (new property text).
enum syntax_t {
    SYNTAX_OLD = 1,          // reserved in old-syntax model text
    SYNTAX_NEW = 2,          // reserved in new-syntax model text
    SYNTAX_PROPERTY = 4,     // reserved in property text of either syntax
    SYNTAX_MODEL = 8,        // part of the masks of model text
    SYNTAX_CONTROL = 16,     // never a keyword for the scanner
    SYNTAX_NEW_PROPERTY = 32, // reserved in new-syntax property text
    SYNTAX_PMAX = 64         // never a keyword for the scanner
};

/// The masks of the texts the engine reads.
constexpr int SYNTAX_OLD_MODEL_TEXT = SYNTAX_OLD | SYNTAX_MODEL;
constexpr int SYNTAX_NEW_MODEL_TEXT = SYNTAX_NEW | SYNTAX_MODEL;
constexpr int SYNTAX_OLD_PROPERTY_TEXT = SYNTAX_PROPERTY;
constexpr int SYNTAX_NEW_PROPERTY_TEXT = SYNTAX_PROPERTY | SYNTAX_NEW_PROPERTY;

/// One reserved word.
struct Keyword {
    const char* name; // the word, case-sensitive
    int token;        // grammar token it stands for
    int mask;         // syntax bits of the dialects that reserve it
};

/// Exact lookup over the 50 reserved words (a perfect hash over 139 slots).
class Keywords {
public:
    /// The length plus the association values of the first min(length, 13)
    /// characters.
    static unsigned hash(const char* text, size_t length);
    /// The entry named by exactly the first length characters of text, or
    /// null. Words shorter than 2 or longer than 13 characters are never found.
    static const Keyword* lookup(const char* text, size_t length);
};

/// True when the NUL-terminated name is reserved in a dialect of the mask
/// (its entry shares a bit with mask). The scanner is stricter: it also
/// excludes the words carrying SYNTAX_CONTROL or SYNTAX_PMAX.
bool isKeyword(const char* name, int mask);

} // namespace ORVA
