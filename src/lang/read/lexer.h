// The scanner's own functions (generated from lexer.l): the token fetch and the
// input buffers. The parse entry points use them; a buffer made current here
// must be deleted by its maker.
#pragma once

#include <cstdio>

struct yy_buffer_state;

/// The next token of the current buffer; 0 at the end of the input. The token
/// value is in orva_lval, its span in orva_lloc.
int orva_lex();
/// A buffer over a copy of the text, made current; throws TypeException when
/// memory runs out.
yy_buffer_state* orva__scan_string(const char* text);
/// A buffer of size characters that reads the open file on demand; not yet
/// current.
yy_buffer_state* orva__create_buffer(FILE* file, int size);
/// Makes the buffer current.
void orva__switch_to_buffer(yy_buffer_state* buffer);
/// Frees the buffer (and its storage when it owns it); null is ignored.
void orva__delete_buffer(yy_buffer_state* buffer);
/// Binds the scanner's input file (null: none).
void orva_set_in(FILE* file);
/// The only file the scanner reads from; null (read nothing) unless a file
/// entry point is running.
extern FILE* orva_input_file;
