/*
 * Runs the scanner and grammar over one text at a time and maps parser messages to keys. Each
 * entry point opens a ParseSession, hands it a string or file, and calls run with a syntax mask
 * and part code. The session claims the shared scanner globals when constructed and gives them
 * back when destroyed, so it must live for the whole parse. The mask and start token have to be
 * set before orva_parse. orva_message_key stands apart and only searches a constant table.
 */
#include "lang/read/parser.h"

#include <cstring>
#include <stdexcept>

#include "lang/depth_limit.h"
#include "lang/parser_builder.h"
#include "lang/read/grammar.hh"
#include "lang/read/keywords.h"
#include "lang/read/lexer.h"
#include "lang/read/scanner.h"


namespace ORVA {

namespace {

constexpr int fileBufferSize = 16384;

// One parse: owns the scan buffer and the scanner's hold on the builder, and
// releases both on every way out, exceptions included.
class ParseSession {
public:
    explicit ParseSession(ParserBuilder& builder) : builder(builder)
    {
        // Tested before any global changes: the throw leaves the outer parse's state intact,
        // because no destructor runs for an object whose constructor threw.
        if (orva_builder != nullptr) {
            // The scanner and the grammar hold one text at a time.
            throw std::logic_error("A parse was started inside another parse");
        }
        orva_builder = &builder;
        orva_open_constructs = 0;
        orva_clear_names();
        orva_reset_start_condition();
        orva_reset_grammar();
    }

    ~ParseSession()
    {
        // Null when the scan function threw before returning a buffer.
        if (buffer != nullptr) {
            orva__delete_buffer(buffer);
        }
        orva_set_in(nullptr);
        orva_input_file = nullptr;
        // Drops a start token that is still pending, as when parseBegin threw before the grammar
        // ran.
        orva_take_start_token();
        orva_builder = nullptr;
        orva_clear_names();
    }

    // A copy would free the same buffer twice and release the globals while the first session
    // still runs.
    ParseSession(const ParseSession&) = delete;
    ParseSession& operator=(const ParseSession&) = delete;

    void scanString(const char* text) { buffer = orva__scan_string(text); }

    void scanFile(FILE* file)
    {
        orva_input_file = file;
        buffer = orva__create_buffer(file, fileBufferSize);
        orva__switch_to_buffer(buffer);
    }

    // Runs the grammar over the buffer; a parse that gave up or ended inside
    // a construct it opened leaves the builder as it found it. A tree deeper
    // than the depth limit ends the parse with an error at the construct
    // that would have made it deeper.
    int run(int syntax, int part, bool newSyntax, const std::string& path)
    {
        orva_syntax = syntax;
        orva_select_start_token(part, newSyntax);
        builder.parseBegin();
        int result;
        try {
            // Ends with the try block, so the limit is gone before the handlers below call the
            // builder.
            DepthLimit limit;
            orva_start_position(builder, path);
            result = orva_parse();
        } catch (const TreeTooDeep& e) {
            builder.parseAbort();
            builder.handleError(e.what());
            return -1;
        } catch (...) {
            builder.parseAbort();
            throw;
        }
        // A zero result is not enough: the text may have ended inside an open construct, whose
        // partial fragments must not stay on the builder's stacks.
        if (result != 0 || orva_open_constructs != 0) {
            builder.parseAbort();
            return -1;
        }
        return 0;
    }

private:
    ParserBuilder& builder;
    yy_buffer_state* buffer = nullptr;
};

int modelSyntax(bool newSyntax)
{
    return newSyntax ? SYNTAX_NEW_MODEL_TEXT : SYNTAX_OLD_MODEL_TEXT;
}

int propertySyntax(bool newSyntax)
{
    return newSyntax ? SYNTAX_NEW_PROPERTY_TEXT : SYNTAX_OLD_PROPERTY_TEXT;
}

} // namespace

int parseModelPart(const char* text, ParserBuilder& builder, bool newSyntax, int part,
                   const std::string& path)
{
    ParseSession session(builder);
    session.scanString(text != nullptr ? text : "");
    return session.run(modelSyntax(newSyntax), part, newSyntax, path);
}

int parseModelFromString(const char* text, ParserBuilder& builder, bool newSyntax)
{
    return parseModelPart(text, builder, newSyntax, PART_MODEL, "");
}

int parseModelFromFile(FILE* file, ParserBuilder& builder, bool newSyntax)
{
    // Returns before a session exists, so the builder receives no call and no error is recorded.
    if (file == nullptr) {
        return -1;
    }
    ParseSession session(builder);
    session.scanFile(file);
    return session.run(modelSyntax(newSyntax), PART_MODEL, newSyntax, "");
}

int parsePropertyFromString(const char* text, ParserBuilder& builder, bool newSyntax)
{
    ParseSession session(builder);
    session.scanString(text != nullptr ? text : "");
    return session.run(propertySyntax(newSyntax), PART_PROPERTY, newSyntax, "");
}

int parsePropertyFromFile(FILE* file, ParserBuilder& builder, bool newSyntax)
{
    if (file == nullptr) {
        return -1;
    }
    ParseSession session(builder);
    session.scanFile(file);
    return session.run(propertySyntax(newSyntax), PART_PROPERTY, newSyntax, "");
}

} // namespace ORVA

// Searches by length first, then compares texts. A message of length 28 probes rows 4 (41), 2 (27)
// and 3 (28). Placeholders must still be literal %s, because the table holds unformatted patterns.
const char* orva_message_key(const char* message)
{
    // Sorted by the length of the English text.
    static const struct {
        // Must equal the character count of english; a wrong number makes the row unreachable.
        size_t length;
        const char* english;
        const char* key;
    } table[] = {
        {12, "syntax error", "$syntax_error"},
        {16, "memory exhausted", "$memory_exhausted"},
        {27, "syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
        {28, "syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
        {41, "syntax error, unexpected %s, expecting %s",
         "$syntax_error: $unexpected %s, $expecting %s"},
        {47, "syntax error, unexpected %s, expecting %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s"},
        {53, "syntax error, unexpected %s, expecting %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
        {59, "syntax error, unexpected %s, expecting %s or %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
    };
    const size_t length = strlen(message);
    size_t low = 0;
    size_t high = sizeof table / sizeof table[0];
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (table[middle].length < length) {
            low = middle + 1;
        } else if (table[middle].length > length) {
            high = middle;
        } else {
            // Rows of equal length: compare the texts themselves.
            for (size_t i = middle; i < high && table[i].length == length; ++i) {
                if (strcmp(table[i].english, message) == 0) return table[i].key;
            }
            // The test decrements i, so the walk starts at middle - 1 and stops after low without
            // reading below row 0.
            for (size_t i = middle; i-- > low && table[i].length == length;) {
                if (strcmp(table[i].english, message) == 0) return table[i].key;
            }
            return message;
        }
    }
    return message;
}
