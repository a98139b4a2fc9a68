/*
 * Reads option lines of the form "key value" into the server's option record, and describes the
 * options to the front end as XML. setOptions takes lines up to a single "."; applyOptionLine
 * splits each one, findOption turns the key into a code through a small hash table, and a switch
 * checks and stores the value. Changing a setting that the model checker depends on drops the
 * checker, while the zone format leaves it in place. Unknown keys are passed over, but a malformed
 * value ends the request with a ProtocolError.
 */
#include "server/options.h"

#include "server/protocol.h"
#include "server/server_state.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace server {

namespace {

// A null key marks an empty slot of the table.
struct OptionEntry {
    const char* key;
    OptionKey code;
};

// Perfect hash over the key's length and first character.
constexpr int optionSlots = 21;
// Each index must equal the key's length plus association of its first letter: "trace" is 5 + 10 =
// 15, "order" 5 + 15 = 20. A new key needs a free slot by that sum, and a length within the bounds
// findOption tests.
const OptionEntry* optionTable()
{
    static OptionEntry table[optionSlots] = {};
    // The static initializer fills the table once, on the first call.
    static bool built = [] {
        table[5] = {"reuse", OptionKey::Reuse};
        table[8] = {"hashsize", OptionKey::Hashsize};
        table[9] = {"reduction", OptionKey::Reduction};
        table[10] = {"zoneFormat", OptionKey::ZoneFormat};
        table[13] = {"extrapolation", OptionKey::Extrapolation};
        table[14] = {"representation", OptionKey::Representation};
        table[15] = {"trace", OptionKey::Trace};
        table[20] = {"order", OptionKey::Order};
        return true;
    }();
    (void)built;
    return table;
}

int association(unsigned char c)
{
    switch (c) {
    case 'o': return 15;
    case 't': return 10;
    case 'e': case 'h': case 'r': case 'z': return 0;
    // 21 alone reaches optionSlots, so a key with any other first letter falls outside the table.
    default: return 21;
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A decimal, optionally signed integer at the start of the value.
int parseInteger(const char* value)
{
    char* end = nullptr;
    errno = 0;
    long v = strtol(value, &end, 10);
    // strtol skips leading white space, such as a carriage return, so the first character is
    // tested as well. The INT bounds matter where long is wider than int. Text after the digits is
    // ignored: "12x" gives 12.
    if (end == value || (*value != '-' && *value != '+' && (*value < '0' || *value > '9')) ||
        errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        throw ProtocolError("Bad integer value");
    }
    return static_cast<int>(v);
}

// The modes by the numbers of the option lines. Reduction and extrapolation
// number their modes as the record does, representation too, for any
// number (one without a mode is refused when a store is built); order and
// trace number theirs in their own way.

base::SearchOrder searchOrderOption(int v)
{
    switch (v) {
    case 1: return base::SearchOrder::DEPTH_FIRST;
    case 2: return base::SearchOrder::RANDOM_DEPTH_FIRST;
    case 6: return base::SearchOrder::BY_DISTANCE;
    // Unlisted numbers, 0 among them, select breadth first and are not refused.
    default: return base::SearchOrder::BREADTH_FIRST;
    }
}

// One trace number sets two fields of the record, so it does not fit setOption.
struct TraceOption {
    base::TraceKind kind;
    base::Optimality optimality;
};
// By the trace option's value, 0 to 3.
constexpr TraceOption traceOptions[4] = {
    {base::TraceKind::NONE, base::Optimality::NONE},
    {base::TraceKind::SOME, base::Optimality::NONE},
    {base::TraceKind::OPTIMAL, base::Optimality::SHORTEST},
    {base::TraceKind::OPTIMAL, base::Optimality::FASTEST},
};

// Sending a setting again with the value it already has keeps the current model checker.
template <typename T>
void setOption(T& field, T value)
{
    if (field != value) {
        dropModelChecker();
        field = value;
    }
}

} // namespace

// Leaves code untouched when it returns false, so the caller must test the result before using it.
bool findOption(const char* key, OptionKey& code)
{
    size_t length = strlen(key);
    if (length < 5 || length > 14) return false;
    size_t hash = length + association(static_cast<unsigned char>(key[0]));
    if (hash >= optionSlots) return false;
    const OptionEntry& entry = optionTable()[hash];
    // The hash sees only length and first letter, so the whole key has to be compared: "other"
    // also lands in slot 20, where "order" is.
    if (entry.key == nullptr || strcmp(entry.key, key) != 0) return false;
    code = entry.code;
    return true;
}

// For "trace 2" the key is "trace" and the value "2", which stores OPTIMAL with SHORTEST. A line
// that starts with a blank has an empty key and does nothing.
void applyOptionLine(const char* line)
{
    const char* p = line;
    while (*p && !isBlank(*p)) ++p;
    std::string key(line, p);
    while (isBlank(*p)) ++p;
    if (key.empty()) return;  // an empty key names no option
    // This comes before the key is looked up, so even an unknown key is refused when it has no
    // value.
    if (*p == '\0') throw ProtocolError("$syntax_error");
    const char* value = p;

    OptionKey code;
    if (!findOption(key.c_str(), code)) return;

    base::OptionsRecord& options = state().serverOptions;
    switch (code) {
    case OptionKey::Order: {
        setOption(options.searchOrder, searchOrderOption(parseInteger(value)));
        break;
    }
    case OptionKey::Reduction: {
        int v = parseInteger(value);
        // The range is tested before the cast, so that only numbers 0 to 2 become a Reduction.
        if (v < 0 || v > 2) throw ProtocolError("Invalid reduction");
        setOption(options.reduction, static_cast<base::Reduction>(v));
        break;
    }
    case OptionKey::Representation:
        setOption(options.representation, static_cast<base::Representation>(parseInteger(value)));
        break;
    case OptionKey::Reuse: {
        // Only the first character counts, so "True" reads as true.
        char c = value[0];
        if (c != '0' && c != 'F' && c != '1' && c != 'T') {
            throw ProtocolError("Protocol violation: T, F, 0 or 1 expected");
        }
        setOption(options.reuse, c == '1' || c == 'T');
        break;
    }
    case OptionKey::Trace: {
        int v = parseInteger(value);
        // This check also keeps the index within the four entries of traceOptions.
        if (v < 0 || v > 3) throw ProtocolError("Invalid setting for trace option");
        const TraceOption& chosen = traceOptions[v];
        // Both fields are compared together, since 2 and 3 share a kind and differ only in
        // optimality.
        if (options.traceKind != chosen.kind || options.optimality != chosen.optimality) {
            options.traceKind = chosen.kind;
            options.optimality = chosen.optimality;
            dropModelChecker();
        }
        break;
    }
    case OptionKey::Extrapolation: {
        int v = parseInteger(value);
        // A number outside 0 to 4 is ignored and the old setting stays, whereas text that is no
        // number still throws.
        if (v >= 0 && v <= 4) setOption(options.extrapolation, static_cast<base::Extrapolation>(v));
        break;
    }
    case OptionKey::ZoneFormat: {
        int v = parseInteger(value);
        if (v != 0 && v != 1) throw ProtocolError("Invalid zone format");
        state().zoneFormat = v;  // read by the state writers, not by the model checker
        break;
    }
    case OptionKey::Hashsize: {
        int v = parseInteger(value);
        // Sizes outside 5 to 32 are ignored without an error.
        if (v >= 5 && v <= 32) {
            // Always rebuilds, even when the size is unchanged.
            dropModelChecker();
            options.hashsize = v;
        }
        break;
    }
    }
}

// Lines take effect as they are read, so those before a refused line stay applied. The reply is
// written only after the closing ".".
void setOptions()
{
    std::string line;
    for (;;) {
        if (!readLine(line, 98)) throw ProtocolError("Protocol violation when receiving options");
        if (line == ".") break;
        try {
            applyOptionLine(line.c_str());
        } catch (const ProtocolError&) {
            // Drop the rest of the request so its lines are not run as commands.
            while (readLine(line, 98) && line != ".") {
            }
            throw;
        }
    }
    write("ok\n.\n");
    flush();
}

// The option names must match the keys in optionTable, and the choice names the numbers
// applyOptionLine accepts. The defaults are plain text here, not read from the option record, so a
// change to either has to be carried over by hand. zoneFormat is accepted but not listed, and
// hashsize takes more values than the five offered.
const char* optionsDescription()
{
    return "<?xml version='1.0' encoding='UTF-8'?>"
           "<server>"
           "<option name='order' type='choice' default='0' display='m_option_searchOrder'>"
           "<choice name='0' display='m_option_breadthFirst'/>"
           "<choice name='1' display='m_option_depthFirst'/>"
           "<choice name='2' display='m_option_randomDepthFirst'/>"
           "<choice name='6' display='m_option_closest'/>"
           "</option>"
           "<option name='reduction' type='choice' default='1' display='m_option_reduction'>"
           "<choice name='0' display='m_option_none'/>"
           "<choice name='1' display='m_option_conservative'/>"
           "<choice name='2' display='m_option_aggressive'/>"
           "</option>"
           "<option name='representation' type='choice' default='0' display='m_option_representation'>"
           "<choice name='0' display='m_option_DBM'/>"
           "<choice name='1' display='m_option_compact'/>"
           "<choice name='2' display='m_option_underApproximation'/>"
           "<choice name='3' display='m_option_overApproximation'/>"
           "</option>"
           "<option name='trace' type='choice' default='0' display='m_option_trace'>"
           "<choice name='0' display='m_option_none'/>"
           "<choice name='1' display='m_option_some'/>"
           "<choice name='2' display='m_option_shortest'/>"
           "<choice name='3' display='m_option_fastest'/>"
           "</option>"
           "<option name='extrapolation' type='choice' default='0' display='m_option_extrapolation'>"
           "<choice name='0' display='m_option_automatic'/>"
           "<choice name='1' display='m_option_none'/>"
           "<choice name='2' display='m_option_difference'/>"
           "<choice name='3' display='m_option_local'/>"
           "<choice name='4' display='m_option_lowerUpper'/>"
           "</option>"
           "<option name='hashsize' type='choice' default='27' display='m_option_hashSize'>"
           "<choice name='25' display='4MB'/>"
           "<choice name='27' display='16MB'/>"
           "<choice name='29' display='64MB'/>"
           "<choice name='31' display='256MB'/>"
           "<choice name='32' display='512MB'/>"
           "</option>"
           "<option name='reuse' type='boolean' default='1' display='m_option_reuse'/>"
           "</server>";
}

void getOptionsInfo()
{
    write("ok\n");
    sendString(optionsDescription());
}

} // namespace server
