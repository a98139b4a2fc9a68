// The reader of the XML model format: walks the document, reports the structure
// of each template to the builder and hands every declaration, parameter list
// and label to the grammar with the part code it must be.
#pragma once

#include <stdexcept>
#include <string>

namespace ORVA {

class ParserBuilder;

/// A document whose structure the reader cannot follow (unknown or misnested
/// elements, a missing element, id or reference, an early end). What the
/// builder received before stays with it.
class XMLStructureError : public std::runtime_error {
public:
    explicit XMLStructureError(const std::string& message) : std::runtime_error(message) {}
};

/// Reads the NUL-terminated XML text into the builder; new or old model syntax
/// for the texts inside. Returns 0, or -1 (without calling the builder) when no
/// XML reader can be set up. Throws XMLStructureError for a broken structure,
/// and for a document, a text, a name or a nesting over a size limit of the
/// reader with a message naming the limit; model errors go to the builder.
int parseXMLBuffer(const char* buffer, ParserBuilder& builder, bool newSyntax);
/// As parseXMLBuffer over the named file; ignorable blank text is dropped.
int parseXMLFile(const char* filename, ParserBuilder& builder, bool newSyntax);

} // namespace ORVA
