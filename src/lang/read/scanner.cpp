/*
 * Holds the state the scanner and grammar share during a parse: the builder, the syntax mask, the
 * pending start token, stored names and the place in the text. orva_start_position opens a text;
 * after it, orva_advance_position turns character counts into spans and orva_new_line adds line
 * entries. The position axis runs on from text to text, while line and offset start afresh.
 */
#include "lang/read/scanner.h"

#include <climits>
#include <cstring>
#include <deque>

#include "lang/parser_builder.h"
#include "lang/read/grammar.hh"
#include "lang/read/parser.h"
#include "lang/type_exception.h"

ORVA::ParserBuilder* orva_builder = nullptr;
int orva_syntax = 0;
int orva_open_constructs = 0;

namespace {

int startToken = 0;
int32_t running = 0;  // never reset: texts of one process never share a position
int32_t offset = 0;   // characters read since the start of the current text
int32_t line = 0;
std::string path;
std::deque<std::string> names;

// Expects a value of at least 0. Adding 10 to 2147483640 leaves room for only 7, so the result
// sticks at INT32_MAX instead of overflowing.
int32_t saturatedAdd(int32_t value, size_t n)
{
    if (n > static_cast<size_t>(INT32_MAX - value)) {
        return INT32_MAX;
    }
    return value + static_cast<int32_t>(n);
}

} // namespace

void orva_start_position(ORVA::ParserBuilder& builder, const std::string& textPath)
{
    // The step of one keeps texts apart: if the last ended at 40, this one begins at 41.
    running = saturatedAdd(running, 1);
    line = 1;
    offset = 0;
    path = textPath;
    builder.addPosition(static_cast<uint32_t>(running), 0, 1, path);
}

int32_t orva_advance_position(ORVA::ParserBuilder& builder, size_t n)
{
    int32_t start = running;
    running = saturatedAdd(running, n);
    offset = saturatedAdd(offset, n);
    builder.setPosition(start, running);
    return start;
}

void orva_new_line(ORVA::ParserBuilder& builder, int n)
{
    // The entry starts at the current running position, so the line feeds must already be counted
    // through orva_advance_position.
    line = static_cast<int32_t>(saturatedAdd(line, static_cast<size_t>(n)));
    builder.addPosition(static_cast<uint32_t>(running), offset, line, path);
}

void orva_report_error(const char* message)
{
    orva_builder->setPosition(orva_lloc.start, orva_lloc.end);
    // Passing the message as an argument keeps percent signs in it from being read as format
    // directives.
    orva_builder->errorf("%s", message);
}

int32_t orva_running_position()
{
    return running;
}

void orva_set_running_position(int32_t position)
{
    running = position;
}

void orva_select_start_token(int part, bool newSyntax)
{
    static const int newTokens[] = {
        T_NEW, T_NEW_DECLARATION, T_NEW_LOCAL_DECL, T_NEW_INST, T_NEW_SYSTEM, T_NEW_PARAMETERS,
        T_NEW_INVARIANT, T_NEW_SELECT, T_NEW_GUARD, T_NEW_SYNC, T_NEW_ASSIGN, T_EXPRESSION,
        T_EXPRESSION_LIST, T_PROPERTY, T_ZEM_PROCESS, T_PROBABILITY};
    static const int oldTokens[] = {
        T_OLD, T_OLD_DECLARATION, T_OLD_LOCAL_DECL, T_OLD_INST, T_NEW_SYSTEM, T_OLD_PARAMETERS,
        T_OLD_INVARIANT, T_NEW_SELECT, T_OLD_GUARD, T_NEW_SYNC, T_OLD_ASSIGN, T_EXPRESSION,
        T_EXPRESSION_LIST, T_PROPERTY, T_ZEM_PROCESS, T_PROBABILITY};
    // These check only the row counts; the order must follow part_t by hand, as part is the index.
    static_assert(sizeof newTokens / sizeof newTokens[0] == ORVA::PART_COUNT);
    static_assert(sizeof oldTokens / sizeof oldTokens[0] == ORVA::PART_COUNT);
    if (part < 0 || part >= ORVA::PART_COUNT) {
        startToken = 0;
    } else {
        startToken = newSyntax ? newTokens[part] : oldTokens[part];
    }
}

int orva_take_start_token()
{
    int token = startToken;
    // Clearing makes the token a one-time value: a second call returns 0.
    startToken = 0;
    return token;
}

const char* orva_store_name(const char* text, size_t length)
{
    // A deque does not move its elements when it grows at the end, so earlier pointers stay valid
    // until orva_clear_names.
    return names.emplace_back(text, length).c_str();
}

void orva_clear_names()
{
    names.clear();
}

void orva_fatal_error(const char* message)
{
    // The scanner's template names its functions with the generic prefix.
    static const std::pair<const char*, const char*> renamed[] = {
        {"yyensure_buffer_stack()", "orva_ensure_buffer_stack()"},
        {"yy_create_buffer()", "orva__create_buffer()"},
        {"yy_scan_buffer()", "orva__scan_buffer()"},
        {"yy_scan_bytes()", "orva__scan_bytes()"},
    };
    std::string text = message;
    for (const auto& [from, to] : renamed) {
        auto at = text.find(from);
        if (at != std::string::npos) {
            text.replace(at, strlen(from), to);
        }
    }
    // Leaves by exception, so control does not return to the scanner code that reported the error.
    throw ORVA::TypeException(text);
}
