// The entry points that parse model text (a whole model or one part of one) or
// property text into a builder, the part codes that say what a text is, and the
// message keys of the parser's syntax errors.
#pragma once

#include <cstdio>
#include <string>

namespace ORVA {

class ParserBuilder;

/// What a text is; selects the grammar's sub-language.
enum part_t {
    PART_MODEL = 0,            // a whole model
    PART_DECLARATION = 1,      // declarations (global or template-local)
    PART_LOCAL_DECL = 2,       // template-local declarations: no templates
    PART_INST = 3,             // instantiations
    PART_SYSTEM = 4,           // system definition
    PART_PARAMETERS = 5,       // template parameters
    PART_INVARIANT = 6,        // a location invariant, left on the fragment stack
    PART_SELECT = 7,           // a select list
    PART_GUARD = 8,            // a guard
    PART_SYNC = 9,             // a synchronisation
    PART_ASSIGN = 10,          // an update
    PART_EXPRESSION = 11,      // one expression, left on the fragment stack
    PART_EXPRESSION_LIST = 12, // an expression list, left on the fragment stack
    PART_PROPERTY = 13,        // properties
    PART_PROCESS = 14,         // one template in textual form
    PART_PROBABILITY = 15,     // a probability weight
    PART_COUNT = 16
};

// Each entry point parses one text into the builder and returns 0 when the
// parser reached the end of the text (also after syntax errors it reported and
// recovered from) and -1 when it gave up or the text ended inside a construct
// it had opened; the builder's stacks are then cut back to where they were
// before the parse (ParserBuilder::parseAbort). Not reentrant: a builder
// operation must not start another parse. Exceptions other than the builder's
// TypeException (reported as errors) leave the call; the scanner is left clean.

/// Model text of one part, in the new or the old syntax; path names the text
/// in the line table.
int parseModelPart(const char* text, ParserBuilder& builder, bool newSyntax, int part,
                   const std::string& path);
/// A whole model from a string.
int parseModelFromString(const char* text, ParserBuilder& builder, bool newSyntax);
/// A whole model read from an open file (not closed); -1 for a null file.
int parseModelFromFile(FILE* file, ParserBuilder& builder, bool newSyntax);
/// Property text (properties separated by line feeds) from a string.
int parsePropertyFromString(const char* text, ParserBuilder& builder, bool newSyntax);
/// Property text read from an open file (not closed); -1 for a null file.
int parsePropertyFromFile(FILE* file, ParserBuilder& builder, bool newSyntax);

} // namespace ORVA

/// The message-key form of one of the parser's English messages; any other
/// text is returned unchanged. The result lives as long as the argument.
const char* orva_message_key(const char* message);
