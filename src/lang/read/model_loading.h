// The loading entry points: read an XML or textual model (or one expression) into
// a TimedAutomataSystem and type-check it when reading recorded no error. Every
// problem lands in the system's lists; unreadable input is one error there.
#pragma once

#include <cstdio>

#include "lang/expression.h"
#include "lang/system.h"

namespace ORVA {

/// Reads the NUL-terminated XML text into the system (not owned; errors are
/// appended to what it holds) and checks it when no error was recorded.
/// Returns 0 when the document was read (whatever was reported in it), -1 when
/// it could not be: no XML reader could be set up, or its structure broke
/// off, which is recorded as an error at "/nta".
int loadXMLModelFromBuffer(const char* buffer, TimedAutomataSystem* system, bool newSyntax);
/// As loadXMLModelFromBuffer, over the named file.
int loadXMLModelFromFile(const char* filename, TimedAutomataSystem* system, bool newSyntax);
/// Reads a whole textual model and checks it when no error was recorded;
/// true when the system's error list is empty afterwards.
bool loadModelFromString(const char* text, TimedAutomataSystem* system, bool newSyntax);
/// As loadModelFromString, from an open file (not closed; null reads nothing).
bool loadModelFromFile(FILE* file, TimedAutomataSystem* system, bool newSyntax);
/// Reads one expression in the system's global scope and, when the system has
/// no error, types it. The empty expression when the text yields none.
expression_t loadExpression(const char* text, TimedAutomataSystem* system, bool newSyntax);

} // namespace ORVA
