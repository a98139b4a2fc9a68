// Loading a model: newXMLSystem2 and newXMLSystem3 read an XML model, have it
// checked and compiled, and answer with its errors and warnings or with the
// description of the compiled system the front end labels states with.
#pragma once

#include "lang/system.h"

namespace server {

/// Writes one error or warning entry: the kind line, the path of its start
/// as a string, the line and column numbers of both ends, the message. An
/// entry whose span no recorded line holds is written at "/nta" with the
/// numbers 0 0 0 0.
void writeErrorEntry(const char* kind, const ORVA::error_t& entry);

/// Reads a model block and replies with the refusal form, the
/// undefined-initial-state form or the system description (edge numbers
/// only for version 3).
void loadSystem(int version);

/// The commands newXMLSystem2 and newXMLSystem3.
void newXMLSystem2();
void newXMLSystem3();

} // namespace server
