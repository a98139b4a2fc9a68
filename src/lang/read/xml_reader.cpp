/*
 * Walks an XML model document with libxml2's pull reader and turns it into calls on a
 * ParserBuilder, while the texts inside the elements go to parseModelPart. Both entry points
 * silence libxml2 and refuse external entities during the read, then run one XMLReader, which
 * expects a fixed element order. Each step asks begin() whether its element comes next, enters it
 * with next() and collects its content with text(), while path tracks the open elements for error
 * positions. Locations and branchpoints must precede the init element and the transitions, which
 * resolve ids through names. A TypeException inside a template is reported to the builder; an
 * XMLStructureError ends the read.
 */
#include "lang/read/xml_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <boost/format.hpp>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "lang/parser_builder.h"
#include "lang/read/keywords.h"
#include "lang/read/parser.h"
#include "lang/read/scanner.h"
#include "lang/type_exception.h"

namespace ORVA {

namespace {

/// The elements the reader knows; the codes select the path segments.
enum tag_t {
    TAG_NTA = 0,
    TAG_IMPORTS,
    TAG_DECLARATION,
    TAG_TEMPLATE,
    TAG_INSTANTIATION,
    TAG_SYSTEM,
    TAG_NAME,
    TAG_PARAMETER,
    TAG_LOCATION,
    TAG_INIT,
    TAG_TRANSITION,
    TAG_URGENT,
    TAG_COMMITTED,
    TAG_BRANCHPOINT,
    TAG_SOURCE,
    TAG_TARGET,
    TAG_LABEL,
    TAG_NAIL,
    TAG_NONE // matches no element: paths down to the innermost open element
};

// One known element: the name to match, its code and what getPath writes for it. With indexed set,
// the third location of a template becomes /location[3].
struct Tag {
    const char* name;
    tag_t tag;
    const char* segment;
    bool indexed; // the segment carries the element's position among its siblings
};

// Rows must stand in the order of tag_t, because getPath uses a tag as the index. A new row also
// needs a hash slot of its own, or slots() throws at the first lookup.
constexpr Tag tagTable[] = {
    {"nta", TAG_NTA, "/nta", false},
    {"imports", TAG_IMPORTS, "/imports", false},
    {"declaration", TAG_DECLARATION, "/declaration", false},
    {"template", TAG_TEMPLATE, "/template", true},
    {"instantiation", TAG_INSTANTIATION, "/instantiation", false},
    {"system", TAG_SYSTEM, "/system", false},
    {"name", TAG_NAME, "/name", false},
    {"parameter", TAG_PARAMETER, "/parameter", false},
    {"location", TAG_LOCATION, "/location", true},
    {"init", TAG_INIT, "/init", false},
    {"transition", TAG_TRANSITION, "/transition", true},
    {"urgent", TAG_URGENT, "/urgent", false},
    {"committed", TAG_COMMITTED, "/committed", false},
    {"branchpoint", TAG_BRANCHPOINT, "/branchpoint", true},
    {"source", TAG_SOURCE, "/source", false},
    {"target", TAG_TARGET, "/target", false},
    {"label", TAG_LABEL, "/label", true},
    {"nail", TAG_NAIL, "/nail", true},
};

/// Exact lookup over the 18 element names: a perfect hash over 32 slots.
class Tags {
public:
    // The slot is the length plus a value chosen by the fourth character: "template" has 'p' and
    // gets 0 + 8 = 8, "target" has 'g' and gets 25 + 6 = 31, the highest slot in use.
    static unsigned hash(const char* name, size_t length)
    {
        // There is no fourth character to choose by. Longer names start at slot 4, so 3 stays free
        // for "nta".
        if (length == 3) {
            return 3;
        }
        unsigned char c = static_cast<unsigned char>(name[3]);
        // Kept for an unexpected fourth character, 32 puts the sum beyond the table for every
        // length, and lookup rejects the name.
        unsigned value = 32;
        switch (c) {
        case 'a': case 'l': value = 10; break;
        case 'e': case 'n': value = 5; break;
        case 'g': value = 25; break;
        case 'm': value = 15; break;
        case 'r': value = 20; break;
        case 'o': case 'p': case 't': value = 0; break;
        default: break;
        }
        return static_cast<unsigned>(length) + value;
    }

    static const Tag* lookup(const char* name, size_t length)
    {
        // The known names run from "nta" with 3 characters to "instantiation" with 13. The lower
        // bound also keeps hash from reading beyond a shorter name.
        if (length < 3 || length > 13) {
            return nullptr;
        }
        unsigned h = hash(name, length);
        if (h > 31) {
            return nullptr;
        }
        const Tag* t = slots()[h];
        // An unknown name can share a slot with a known one: "footnote" hashes to 8 just like
        // "template". Only the comparison decides.
        if (t != nullptr && strlen(t->name) == length && memcmp(t->name, name, length) == 0) {
            return t;
        }
        return nullptr;
    }

private:
    static const std::array<const Tag*, 32>& slots()
    {
        // Filled at the first lookup and then kept. The entries point into tagTable and own
        // nothing.
        static const std::array<const Tag*, 32> filled = [] {
            std::array<const Tag*, 32> s{};
            for (const Tag& t : tagTable) {
                unsigned h = hash(t.name, strlen(t.name));
                // Without this check a new row could silently displace a known element.
                if (h > 31 || s[h] != nullptr) {
                    throw std::logic_error("Tag table is not collision-free");
                }
                s[h] = &t;
            }
            return s;
        }();
        return filled;
    }
};

// libxml2's node types.
constexpr int NODE_ELEMENT = 1;
constexpr int NODE_TEXT = 3;
constexpr int NODE_CDATA = 4;
constexpr int NODE_PROCESSING_INSTRUCTION = 7;
constexpr int NODE_COMMENT = 8;
constexpr int NODE_WHITESPACE = 13;
constexpr int NODE_SIGNIFICANT_WHITESPACE = 14;
constexpr int NODE_END_ELEMENT = 15;

// libxml2 options: CDATA as text, entities declared in the document replaced
// by their text, no network, no diagnostics of its own; no external DTD or
// entity is loaded (ExternalEntities below).
constexpr int bufferOptions = XML_PARSE_NOCDATA | XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING;
constexpr int fileOptions = bufferOptions | XML_PARSE_NOBLANKS;

// A null generic handler would bring back libxml2's default, which prints to stderr, so a function
// that does nothing is installed instead.
void silentError(void*, const char*, ...) {}
void silentStructuredError(void*, xmlErrorPtr) {}

// Keeps libxml2's own reports away from the standard streams while a document
// is read, and puts the previous handlers back afterwards.
class SilentErrors {
public:
    SilentErrors()
        : generic(xmlGenericError), genericContext(xmlGenericErrorContext),
          structured(xmlStructuredError), structuredContext(xmlStructuredErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, silentError);
        xmlSetStructuredErrorFunc(nullptr, silentStructuredError);
    }
    // Runs during exceptions too, so a broken document also leaves the caller's handlers in place.
    ~SilentErrors()
    {
        xmlSetGenericErrorFunc(genericContext, generic);
        xmlSetStructuredErrorFunc(structuredContext, structured);
    }
    // A copy would put the saved handlers back a second time.
    SilentErrors(const SilentErrors&) = delete;
    SilentErrors& operator=(const SilentErrors&) = delete;

private:
    xmlGenericErrorFunc generic;
    void* genericContext;
    xmlStructuredErrorFunc structured;
    void* structuredContext;
};

// Refuses every external entity while a document is read (the model is one
// text block: nothing of it lives in other files, and files of the host are
// not the model's to read), and notes that one was asked for.
class ExternalEntities {
public:
    ExternalEntities() : previous(xmlGetExternalEntityLoader())
    {
        // The flag is static and outlives a read, so a refusal in one document must not count
        // against the next.
        refused = false;
        xmlSetExternalEntityLoader(refuse);
    }
    ~ExternalEntities() { xmlSetExternalEntityLoader(previous); }
    ExternalEntities(const ExternalEntities&) = delete;
    ExternalEntities& operator=(const ExternalEntities&) = delete;

    /// Whether the document asked for an external entity.
    static bool wereRefused() { return refused; }

private:
    // libxml2 gives this callback no pointer of ours, which is why the refusal is noted in a
    // static flag. Null tells the parser that the entity could not be loaded.
    static xmlParserInputPtr refuse(const char*, const char*, xmlParserCtxtPtr)
    {
        refused = true;
        return nullptr;
    }
    static inline bool refused = false;
    xmlExternalEntityLoader previous;
};

// The message of a read that libxml2 broke off at one of its size limits,
// naming the limit; null for any other fault.
const char* limitMessage(const char* fault)
{
    // These strings are static because XMLReader keeps the returned pointer in limit until a read
    // fails.
    static const std::string text = "$XML_text_too_long._Limit_is_" + std::to_string(XML_MAX_LOOKUP_LIMIT) +
                                    "_bytes_in_one_text,_comment_or_attribute.";
    static const std::string name = "$XML_name_too_long._Limit_is_" + std::to_string(XML_MAX_NAME_LENGTH) +
                                    "_bytes.";
    static const std::string depth = "$XML_document_too_deep._Limit_is_" + std::to_string(xmlParserMaxDepth) +
                                     "_nested_elements.";
    // Matching relies on the wording of libxml2's messages. A message with none of these hints
    // yields null, and next() then uses its general text.
    for (const char* hint : {"Huge input lookup", "huge text node", "too big found", "length too long"})
        if (strstr(fault, hint) != nullptr) return text.c_str();
    if (strstr(fault, "Name too long") != nullptr) return name.c_str();
    if (strstr(fault, "Excessive depth") != nullptr) return depth.c_str();
    return nullptr;
}

struct FreeReader {
    void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
using ReaderHandle = std::unique_ptr<xmlTextReader, FreeReader>;

/// Reads one document into a builder, element by element, in a strict order.
class XMLReader {
public:
    /// Takes the libxml2 reader and stands on the document's first node.
    XMLReader(ReaderHandle reader, ParserBuilder& builder, bool newSyntax)
        : reader(std::move(reader)), builder(builder), newSyntax(newSyntax), path(1)
    {
        // libxml2 keeps this pointer, so the object must not change its address while reading. The
        // handler is set before the first next(), so that a limit met at the first node is noted
        // too.
        xmlTextReaderSetStructuredErrorHandler(this->reader.get(), noteError, this);
        next();
    }

    /// Reads the whole document.
    void nta();

private:
    ReaderHandle reader;
    const char* limit = nullptr; // the refusal of the first size limit libxml2 met
    // Kept across templates; an id that occurs again takes the newer name.
    std::map<std::string, std::string> names; // location and branchpoint ids
    ParserBuilder& builder;
    bool newSyntax;
    // Level 0 holds the top-level elements read so far; level k + 1 the
    // children read so far of the last element of level k. A level keeps
    // its last element and how many of each tag it has read.
    struct Level {
        bool empty() const { return count == 0; }
        tag_t back() const { return last; }
        void push_back(tag_t tag)
        {
            last = tag;
            ++count;
            ++seen[tag];
        }
        // Stays set after the element is closed, until a sibling follows, so getPath can still
        // name an element that has just been left.
        tag_t last = TAG_NONE;
        size_t count = 0;
        std::array<size_t, TAG_NONE> seen{};
    };
    std::vector<Level> path;

    // Keeps the first limit message, since further errors may follow from the same fault.
    static void noteError(void* self, xmlErrorPtr error)
    {
        XMLReader& reader = *static_cast<XMLReader*>(self);
        if (reader.limit == nullptr && error != nullptr && error->message != nullptr)
            reader.limit = limitMessage(error->message);
    }

    int nodeType() { return xmlTextReaderNodeType(reader.get()); }
    bool isEmpty() { return xmlTextReaderIsEmptyElement(reader.get()) > 0; }

    // Uses the local name, so a namespace prefix makes no difference. As next() calls this for
    // each element it reads, one unknown element ends the read.
    tag_t currentTag()
    {
        const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader.get()));
        const Tag* t = name != nullptr ? Tags::lookup(name, strlen(name)) : nullptr;
        if (t == nullptr) {
            throw XMLStructureError("Unknown tag in XML file");
        }
        return t->tag;
    }

    /// The attribute's value, or false when the element has none.
    bool attribute(const char* name, std::string& value)
    {
        // libxml2 allocates this copy and the caller has to free it. When the attribute is
        // missing, value keeps what it held, which transition() uses for its default action.
        xmlChar* raw = xmlTextReaderGetAttribute(reader.get(), reinterpret_cast<const xmlChar*>(name));
        if (raw == nullptr) {
            return false;
        }
        value = reinterpret_cast<const char*>(raw);
        xmlFree(raw);
        return true;
    }

    /// The text of an element, read from its first child on: all its text,
    /// CDATA and white space in order, up to its end or its first child
    /// element. A comment or processing instruction between them counts as
    /// its line feeds, so that lines are counted from the element's start.
    /// False, with nothing consumed, when the element holds no text or CDATA.
    bool text(std::string& value)
    {
        value.clear();
        bool found = false;
        for (;;) {
            const int type = nodeType();
            // The string belongs to the reader and lasts only until the next read, so it is copied
            // into value before next().
            const xmlChar* raw = xmlTextReaderConstValue(reader.get());
            const char* piece = raw != nullptr ? reinterpret_cast<const char*>(raw) : "";
            if (type == NODE_TEXT || type == NODE_CDATA) {
                found = true;
                value += piece;
            } else if (type == NODE_WHITESPACE || type == NODE_SIGNIFICANT_WHITESPACE) {
                value += piece;
            } else if (type == NODE_COMMENT || type == NODE_PROCESSING_INSTRUCTION) {
                // A comment that spans three lines adds two line feeds, and errors in the text
                // behind it still get the right line.
                value.append(static_cast<size_t>(std::count(piece, piece + strlen(piece), '\n')), '\n');
            } else {
                // A closing tag is left unread here. The element is therefore still open in path,
                // and parse and readName get its path from getPath.
                break;
            }
            next();
        }
        // A refused entity leaves a gap in the text, so the document is rejected rather than
        // parsed without that part.
        if (ExternalEntities::wereRefused()) {
            throw XMLStructureError("External entities are not read");
        }
        return found;
    }

    void next();
    bool begin(tag_t tag, bool skipEmpty);
    std::string getPath(tag_t stop);
    std::string readName();
    int parse(const std::string& text, int part);
    std::string getName(const char* referenceAttribute);
    std::string requireId();
    void registerPosition(const std::string& elementPath);
    void report(const std::string& message) { builder.handleError(message); }

    bool templ();
    bool location();
    bool branchpoint();
    void init();
    bool transition();
};

// Moves one node on and keeps path in step with it. An element is closed on leaving its end tag,
// not on reaching it.
void XMLReader::next()
{
    // libxml2 sends no end node for an empty element, so leaving the element itself must close it.
    int type = nodeType();
    if (type == NODE_END_ELEMENT || (type == NODE_ELEMENT && isEmpty())) {
        if (path.size() < 2) {
            throw XMLStructureError("Invalid nesting in XML document");
        }
        path.pop_back();
        // After the children's level is dropped, the last element of the level above must be the
        // one being closed.
        if (path.back().empty() || path.back().back() != currentTag()) {
            throw XMLStructureError("Invalid nesting in XML document");
        }
    }
    // The result is 0 at the end of the document and -1 on a fault. Callers always expect another
    // node, so both are errors.
    if (xmlTextReaderRead(reader.get()) != 1) {
        throw XMLStructureError(limit != nullptr ? limit : "Unexpected end of XML document");
    }
    // The element is counted in its parent's level and then gets an empty level for its own
    // children.
    if (nodeType() == NODE_ELEMENT) {
        path.back().push_back(currentTag());
        path.emplace_back();
    }
}

// Finds the next start element and tells whether it is the wanted one, standing on it either way,
// so a false answer leaves it for the next question. Closing tags are passed on the way, and
// running out of nodes makes next() throw.
bool XMLReader::begin(tag_t tag, bool skipEmpty)
{
    for (;;) {
        while (nodeType() != NODE_ELEMENT) {
            next();
        }
        if (currentTag() != tag) {
            return false;
        }
        if (!skipEmpty || !isEmpty()) {
            return true;
        }
        // With skipEmpty an empty element counts as absent, and the search goes on behind it.
        next();
    }
}

// Builds a path such as /nta/template[2]/location[3], where an index counts siblings with the same
// tag from 1. It ends at the first element tagged stop; TAG_NONE matches none and gives the full
// depth.
std::string XMLReader::getPath(tag_t stop)
{
    std::string result;
    for (const auto& level : path) {
        // The level of an element without children read so far is empty, so the path ends at that
        // element.
        if (level.empty()) {
            break;
        }
        tag_t last = level.back();
        if (last < TAG_NTA || last >= TAG_NONE) {
            throw std::logic_error("XPath is corrupted");
        }
        const Tag& t = tagTable[last];
        result += t.segment;
        if (t.indexed) {
            result += '[';
            result += std::to_string(level.seen[last]);
            result += ']';
        }
        if (last == stop) {
            break;
        }
    }
    return result;
}

// Gives the builder calls that follow a one-character span at this element, so that their errors
// point to it and not to the text parsed last.
void XMLReader::registerPosition(const std::string& elementPath)
{
    orva_start_position(builder, elementPath);
    orva_advance_position(builder, 1);
}

int XMLReader::parse(const std::string& text, int part)
{
    return parseModelPart(text.c_str(), builder, newSyntax, part, getPath(TAG_NONE));
}

// Returns the name without surrounding blanks, or an empty string when it is missing or invalid.
// Faults in the name are reported and do not stop the read.
std::string XMLReader::readName()
{
    if (!begin(TAG_NAME, true)) {
        return "";
    }
    next();
    std::string value;
    if (!text(value)) {
        return "";
    }
    // The span covers the whole text, blanks included, and all reports below refer to it.
    orva_start_position(builder, getPath(TAG_NONE));
    orva_advance_position(builder, value.size());

    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    // Plain range checks do not depend on the locale, and bytes outside ASCII count as no letter.
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

    size_t i = 0;
    while (i < value.size() && isSpace(value[i])) ++i;
    if (i == value.size()) {
        report("Identifier expected");
        return "";
    }
    if (!isLetter(value[i]) && value[i] != '_') {
        report("Invalid identifier");
        return "";
    }
    size_t start = i;
    while (i < value.size() &&
           (isLetter(value[i]) || isDigit(value[i]) || value[i] == '_' || value[i] == '$' ||
            value[i] == '#')) {
        ++i;
    }
    std::string identifier = value.substr(start, i - start);
    while (i < value.size() && isSpace(value[i])) ++i;
    // For "P 1" the identifier ends after "P" and the blank is skipped, but "1" is left over, so
    // the name is refused.
    if (i != value.size()) {
        report("Invalid identifier");
        return "";
    }
    if (isKeyword(identifier.c_str(), SYNTAX_OLD | SYNTAX_PROPERTY)) {
        report("$Keywords_are_not_allowed_here");
        return "";
    }
    return identifier;
}

// Turns the id in the given attribute into the name the builder knows. This works only for
// locations and branchpoints read earlier, and only while the reader still stands on the referring
// element.
std::string XMLReader::getName(const char* referenceAttribute)
{
    std::string id;
    if (!attribute(referenceAttribute, id)) {
        throw XMLStructureError("Missing reference");
    }
    auto found = names.find(id);
    if (found == names.end()) {
        throw XMLStructureError("Missing reference");
    }
    return found->second;
}

std::string XMLReader::requireId()
{
    std::string id;
    if (!attribute("id", id)) {
        // The id names the location for references and for its anonymous name.
        throw XMLStructureError("Missing id attribute");
    }
    return id;
}

// Takes the parts in document order: declaration, templates, instantiation, system. done() is
// reached only when no exception stops the read.
void XMLReader::nta()
{
    if (!begin(TAG_NTA, true)) {
        throw XMLStructureError("$Missing_nta_element");
    }
    next();

    if (begin(TAG_DECLARATION, true)) {
        next();
        std::string declarations;
        if (text(declarations)) {
            parse(declarations, PART_DECLARATION);
        }
    }

    while (templ()) {
    }

    // Empty elements are accepted here and for system, and the result of text() is ignored: the
    // grammar is run even on an empty text.
    if (begin(TAG_INSTANTIATION, false)) {
        next();
        std::string instantiation;
        text(instantiation);
        parse(instantiation, PART_INST);
    }

    if (begin(TAG_SYSTEM, false)) {
        next();
        std::string system;
        text(system);
        parse(system, PART_SYSTEM);
    } else {
        registerPosition("/nta");
        report("$Missing_system_tag");
    }

    builder.done();
}

bool XMLReader::templ()
{
    if (!begin(TAG_TEMPLATE, true)) {
        return false;
    }
    // Taken before reading on, because path will have moved to other elements when the template is
    // opened and closed.
    const std::string templatePath = getPath(TAG_TEMPLATE);
    next();
    try {
        std::string name = readName();

        // The parameters come first, so that the builder holds them when the
        // template opens.
        if (begin(TAG_PARAMETER, true)) {
            next();
            std::string parameters;
            if (text(parameters)) {
                parse(parameters, PART_PARAMETERS);
            }
        }

        // Parsing the name and parameters has moved the position, so it is set back to the
        // template before procBegin.
        registerPosition(templatePath);
        builder.procBegin(name.c_str());

        // Template-local declarations: no nested template.
        if (begin(TAG_DECLARATION, true)) {
            next();
            std::string declarations;
            if (text(declarations)) {
                parse(declarations, PART_LOCAL_DECL);
            }
        }

        while (location()) {
        }
        while (branchpoint()) {
        }

        // init() reports a missing initial location without setting a position of its own, so the
        // template's is set here.
        registerPosition(templatePath);
        init();

        while (transition()) {
        }

        registerPosition(templatePath);
        builder.procEnd();
    } catch (const TypeException& e) {
        report(e.what());
    }
    return true;
}

// Reads all children first and calls the builder last, since procState needs both the name and
// whether there is an invariant. Empty locations count, as the id alone is enough.
bool XMLReader::location()
{
    if (!begin(TAG_LOCATION, false)) {
        return false;
    }
    const std::string locationPath = getPath(TAG_LOCATION);
    // The attributes can be read only while the reader stands on the element, so this comes before
    // next().
    const std::string id = requireId();
    next();
    try {
        std::string name = readName();

        bool hasInvariant = false;
        bool sawInvariant = false;
        while (begin(TAG_LABEL, true)) {
            std::string kind;
            bool hasKind = attribute("kind", kind);
            next();
            // Only the invariant is model text; comments and other labels may repeat.
            if (!hasKind || kind != "invariant") {
                continue;
            }
            if (sawInvariant) {
                // A second invariant: the first one stands.
                orva_start_position(builder, getPath(TAG_NONE));
                orva_advance_position(builder, 1);
                report((boost::format("$Duplicate_label_of_kind %1%") % kind).str());
                continue;
            }
            // Set before the text is parsed, so a first invariant that is blank or fails to parse
            // still makes a second one a duplicate.
            sawInvariant = true;
            std::string invariant;
            if (text(invariant)) {
                // An invariant counts as present only when its parse returns 0.
                hasInvariant = parse(invariant, PART_INVARIANT) == 0;
            }
        }

        // The element's presence is the whole information, so an empty one must not be skipped.
        bool urgent = begin(TAG_URGENT, false);
        if (urgent) {
            next();
        }
        bool committed = begin(TAG_COMMITTED, false);
        if (committed) {
            next();
        }

        // Also covers a name that readName refused: id "id3" gives "_id3".
        if (name.empty()) {
            name = "_" + id;
        }
        // Recorded before the builder is called, so that transitions can resolve the id even if
        // procState throws.
        names[id] = name;

        registerPosition(locationPath);
        builder.procState(name.c_str(), hasInvariant);
        if (committed) {
            builder.procStateCommit(name.c_str());
        }
        if (urgent) {
            builder.procStateUrgent(name.c_str());
        }
    } catch (const TypeException& e) {
        report(e.what());
    }
    return true;
}

// Has the same shape as location(), but the name comes from the id alone.
bool XMLReader::branchpoint()
{
    if (!begin(TAG_BRANCHPOINT, false)) {
        return false;
    }
    const std::string branchpointPath = getPath(TAG_BRANCHPOINT);
    const std::string id = requireId();
    next();
    try {
        const std::string name = "_" + id;
        names[id] = name;
        registerPosition(branchpointPath);
        builder.procBranchpoint(name.c_str());
    } catch (const TypeException& e) {
        report(e.what());
    }
    return true;
}

void XMLReader::init()
{
    if (!begin(TAG_INIT, false)) {
        report("$Missing_initial_location");
        return;
    }
    std::string ref;
    // Checked first because getName throws when the attribute is missing, while here that is a
    // model error to report. An unknown id still throws.
    if (attribute("ref", ref)) {
        std::string name = getName("ref");
        // Only the builder call is guarded, so next() below moves past the element even when the
        // location is refused.
        try {
            builder.procStateInit(name.c_str());
        } catch (const TypeException& e) {
            report(e.what());
        }
    } else {
        report("$Missing_initial_location");
    }
    next();
}

// Opens the edge once source and target are known, feeds it the labels and closes it. Empty
// transitions are skipped.
bool XMLReader::transition()
{
    if (!begin(TAG_TRANSITION, true)) {
        return false;
    }
    try {
        std::string value;
        // A missing attribute means true; any value other than exactly "true" means false.
        bool controllable = !attribute("controllable", value) || value == "true";
        std::string action = "SKIP";
        attribute("action", action);
        next();

        if (!begin(TAG_SOURCE, false)) {
            throw XMLStructureError("Missing source element");
        }
        const std::string source = getName("ref");
        next();
        if (!begin(TAG_TARGET, false)) {
            throw XMLStructureError("Missing target element");
        }
        const std::string target = getName("ref");
        next();

        // The edge must be open before its labels are parsed, as their content is meant for it.
        builder.procEdgeBegin(source.c_str(), target.c_str(), controllable, action.c_str());

        static const std::pair<const char*, int> labelParts[] = {
            {"invariant", PART_INVARIANT}, {"select", PART_SELECT},
            {"guard", PART_GUARD},         {"synchronisation", PART_SYNC},
            {"assignment", PART_ASSIGN},   {"probability", PART_PROBABILITY},
        };
        while (begin(TAG_LABEL, true)) {
            std::string kind;
            bool hasKind = attribute("kind", kind);
            next();
            std::string label;
            // Labels without a kind or text are passed over, and so is a kind that labelParts does
            // not list.
            if (!hasKind || !text(label)) {
                continue;
            }
            for (const auto& [labelKind, part] : labelParts) {
                if (kind == labelKind) {
                    parse(label, part);
                    break;
                }
            }
        }

        // begin() already skips empty nails; the loop body is needed for nails that have content.
        while (begin(TAG_NAIL, true)) {
            next();
        }

        builder.procEdgeEnd(source.c_str(), target.c_str());
    } catch (const TypeException& e) {
        report(e.what());
    }
    return true;
}

// Without a reader the result is -1 and the builder is not called. Otherwise the reader belongs to
// document and is freed however the read ends.
int readDocument(ReaderHandle reader, ParserBuilder& builder, bool newSyntax)
{
    if (reader == nullptr) {
        return -1;
    }
    XMLReader document(std::move(reader), builder, newSyntax);
    document.nta();
    return 0;
}

} // namespace

int parseXMLBuffer(const char* buffer, ParserBuilder& builder, bool newSyntax)
{
    // Both guards are set up before the reader exists and undone after it is gone, also when an
    // exception passes through.
    SilentErrors silent;
    ExternalEntities external;
    const size_t length = buffer != nullptr ? strlen(buffer) : 0;
    if (buffer == nullptr) {
        return -1;
    }
    // xmlReaderForMemory takes the size as an int, so a longer text could not be passed on in
    // full.
    if (length > static_cast<size_t>(INT_MAX)) {
        throw XMLStructureError("$XML_document_too_large._Limit_is_" + std::to_string(INT_MAX) + "_bytes.");
    }
    ReaderHandle reader(xmlReaderForMemory(buffer, static_cast<int>(length), "", nullptr,
                                           bufferOptions));
    return readDocument(std::move(reader), builder, newSyntax);
}

int parseXMLFile(const char* filename, ParserBuilder& builder, bool newSyntax)
{
    SilentErrors silent;
    ExternalEntities external;
    if (filename == nullptr) {
        return -1;
    }
    // When libxml2 cannot open the file this is null, which readDocument turns into -1.
    ReaderHandle reader(xmlReaderForFile(filename, nullptr, fileOptions));
    return readDocument(std::move(reader), builder, newSyntax);
}

} // namespace ORVA
