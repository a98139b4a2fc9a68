// State the scanner shares with the grammar, the parse entry points and the XML
// reader: the builder, syntax mask and start token of the current parse, and
// the running position that numbers every character the process reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ORVA {
class ParserBuilder;
}

/// Builder of the current parse; null between parses. Not owned.
extern ORVA::ParserBuilder* orva_builder;
/// Syntax mask of the text being parsed (see lang/read/keywords.h).
extern int orva_syntax;
/// Constructs (functions, blocks, scopes, templates, edges, queries, calls)
/// opened by the current parse and not yet closed.
extern int orva_open_constructs;

/// Starts a new text: moves the running position on by one, restarts line and
/// offset, and registers the text's first line through addPosition.
void orva_start_position(ORVA::ParserBuilder& builder, const std::string& path);
/// Reports a piece of n characters: sets the builder's position to its span
/// and moves past it. Returns the start of the piece. The running position
/// stops at INT32_MAX instead of wrapping.
int32_t orva_advance_position(ORVA::ParserBuilder& builder, size_t n);
/// Counts n line feeds and registers the line that starts here.
void orva_new_line(ORVA::ParserBuilder& builder, int n);
/// Reports a message key as plain text at the span of the current token.
void orva_report_error(const char* message);
/// The running position: where the next character read will be numbered.
int32_t orva_running_position();
/// Moves the running position; only for tests of its limit.
void orva_set_running_position(int32_t position);

/// Sets the start token that selects what the text is (the part codes of
/// lang/read/parser.h); a code outside them sets none.
void orva_select_start_token(int part, bool newSyntax);
/// The pending start token, cleared; 0 when none is pending.
int orva_take_start_token();

/// A copy of the first length characters of text that lives until the next
/// parse starts.
const char* orva_store_name(const char* text, size_t length);
/// Drops the names stored for the previous parse.
void orva_clear_names();

/// Throws the TypeException for a fatal scanner error, with the scanner's own
/// function names in the message.
[[noreturn]] void orva_fatal_error(const char* message);

/// Puts the scanner back into its normal start condition (lexer).
void orva_reset_start_condition();
/// Clears the grammar's memory of the previous parse (grammar).
void orva_reset_grammar();
/// The name of a token as syntax errors show it, such as T_ID or ';' (grammar).
std::string orva_token_text(int token);
