/*
 * Handles on counted records implement named symbols and nested scopes. A frame keeps its symbols
 * in a vector for order and a map from name to position for lookup; both are filled in add, which
 * addSymbol and moveTo also use. A symbol points back to its frame uncounted, while a frame holds
 * its symbols and its parent by counted handles, so a child scope keeps the enclosing ones alive.
 */
#include "lang/symbols.h"
#include "lang/record_count.h"

#include <functional>
#include <map>
#include <ostream>
#include <vector>

namespace ORVA {

struct symbol_t::record {
    int32_t count = 1;
    const frame_t::record* frame; // not counted: the frame owns the symbol
    type_t type;
    void* user;                   // not owned
    std::string name;
};

struct frame_t::record {
    int32_t count = 1;
    frame_t parent; // null when the frame has none
    std::vector<symbol_t> symbols;
    std::map<std::string, int32_t> names;
};

// --- symbol_t ---

symbol_t::symbol_t(const symbol_t& other) : data(other.data)
{
    records::retain(data);
}

symbol_t& symbol_t::operator=(const symbol_t& other)
{
    records::assign(data, other.data);
    return *this;
}

symbol_t& symbol_t::operator=(symbol_t&& other) noexcept
{
    records::move(data, other.data);
    return *this;
}

symbol_t::~symbol_t()
{
    records::release(data);
}

// std::less gives a total order even for pointers to unrelated records, which the built-in < does
// not promise. The order follows addresses, so it can differ between runs.
bool symbol_t::operator<(const symbol_t& other) const { return std::less<record*>()(data, other.data); }

std::string symbol_t::getName() const { return data->name; }
type_t symbol_t::getType() const { return data->type; }
// Writes to the shared record, so other handles of the same symbol see the new type too.
void symbol_t::setType(type_t type) { data->type = std::move(type); }
void* symbol_t::getData() const { return data->user; }
const void* symbol_t::getDataConst() const { return data->user; }
void symbol_t::setData(void* value) { data->user = value; }
bool symbol_t::belongsTo(const frame_t& frame) const { return data->frame == frame.data; }

// --- frame_t ---

frame_t::frame_t(const frame_t& other) : data(other.data)
{
    records::retain(data);
}

frame_t& frame_t::operator=(const frame_t& other)
{
    records::assign(data, other.data);
    return *this;
}

frame_t& frame_t::operator=(frame_t&& other) noexcept
{
    records::move(data, other.data);
    return *this;
}

frame_t::~frame_t()
{
    records::release(data);
}

uint32_t frame_t::getSize() const { return static_cast<uint32_t>(data->symbols.size()); }
symbol_t frame_t::operator[](uint32_t i) const { return data->symbols.at(i); }
symbol_t frame_t::getSymbol(uint32_t i) const { return data->symbols.at(i); }
bool frame_t::hasParent() const { return !data->parent.isNull(); }

frame_t frame_t::getParent() const
{
    if (data->parent.isNull())
        throw NoParentException();
    return data->parent;
}

int32_t frame_t::indexOfSymbol(const symbol_t& symbol) const
{
    for (size_t i = 0; i < data->symbols.size(); ++i)
        if (data->symbols[i] == symbol)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t frame_t::indexOfName(const std::string& name) const
{
    auto it = data->names.find(name);
    return it == data->names.end() ? -1 : it->second;
}

symbol_t frame_t::addSymbol(const std::string& name, type_t type, void* user)
{
    // The count of 1 belongs to this local handle; add stores a counted copy, so the frame keeps
    // the symbol when the caller drops the result.
    symbol_t symbol(new symbol_t::record{1, data, std::move(type), user, name});
    add(symbol);
    return symbol;
}

void frame_t::add(const symbol_t& symbol)
{
    data->symbols.push_back(symbol);
    const std::string& name = symbol.data->name;
    // Unnamed symbols take a position but no name entry. A repeated name overwrites its entry:
    // after x, y, x the entry for x is 2, and the first x is reachable by position only.
    if (!name.empty())
        data->names[name] = static_cast<int32_t>(data->symbols.size() - 1);
}

void frame_t::add(const frame_t& other)
{
    // Copy first: the other frame may be this one.
    std::vector<symbol_t> symbols = other.data->symbols;
    for (const symbol_t& symbol : symbols)
        add(symbol);
}

void frame_t::moveTo(frame_t target)
{
    // Moving a frame onto itself would append to the vector being looped over and then clear it.
    if (target.data == data)
        return;
    for (symbol_t& symbol : data->symbols) {
        target.add(symbol);
        // add leaves the owner unchanged, so it is set here.
        symbol.data->frame = target.data;
    }
    data->symbols.clear();
    data->names.clear();
}

bool frame_t::resolve(const std::string& name, symbol_t& symbol) const
{
    // Raw pointers suffice because each record keeps its parent alive. The innermost match wins,
    // so a local name hides a global one.
    for (const record* frame = data; frame; frame = frame->parent.data) {
        auto it = frame->names.find(name);
        if (it != frame->names.end()) {
            symbol = frame->symbols[it->second];
            return true;
        }
    }
    return false;
}

frame_t frame_t::createFrame() { return frame_t(new record()); }

frame_t frame_t::createChildFrame(const frame_t& parent)
{
    frame_t frame(new record());
    frame.data->parent = parent;
    return frame;
}

std::ostream& operator<<(std::ostream& out, const symbol_t& symbol)
{
    return out << symbol.getType().toString() << ' ' << symbol.getName();
}

std::ostream& operator<<(std::ostream& out, const frame_t& frame)
{
    out << '{';
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        if (i > 0)
            out << ", ";
        out << frame[i];
    }
    return out << '}';
}

} // namespace ORVA
