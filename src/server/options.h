// The protocol options: setOptions applies option lines to the server's
// options record and zone format; getOptionsInfo describes them as XML.
#pragma once

namespace server {

/// Option codes, in the order of the option key table.
enum class OptionKey { Order, Reduction, Representation, Reuse, Trace, Extrapolation, ZoneFormat, Hashsize };

/// Looks up an option key (exact, case-sensitive); false when unknown.
bool findOption(const char* key, OptionKey& code);

/// Applies one "key value" line; throws ProtocolError for a refused value.
void applyOptionLine(const char* line);

/// The setOptions command: option lines up to a "." line.
void setOptions();

/// The getOptionsInfo command: the option description as a string.
void getOptionsInfo();

/// The option description sent by getOptionsInfo (one line of XML).
const char* optionsDescription();

} // namespace server
