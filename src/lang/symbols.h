// Named symbols and the scopes (frames) that own them. A frame keeps its
// symbols in order with an index from name to the latest symbol of that name,
// and may have a parent through which names are resolved.
#pragma once

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>

#include "lang/type.h"

namespace ORVA {

class frame_t;

/// Counted handle of a symbol: a name with a type and untyped user data (the
/// record describing the entity, not owned). Symbols are made only by frames.
class symbol_t {
public:
    /// The null symbol.
    symbol_t() = default;
    symbol_t(const symbol_t& other);
    symbol_t(symbol_t&& other) noexcept : data(other.data) { other.data = nullptr; }
    symbol_t& operator=(const symbol_t& other);
    symbol_t& operator=(symbol_t&& other) noexcept;
    ~symbol_t();

    bool operator==(const symbol_t& other) const { return data == other.data; }
    bool operator!=(const symbol_t& other) const { return data != other.data; }
    bool operator<(const symbol_t& other) const;

    /// True for the null symbol.
    bool isNull() const { return data == nullptr; }

    // Accessors: the symbol must not be null.
    std::string getName() const;
    type_t getType() const;
    void setType(type_t type);
    /// The user data; cast it only after checking the type's kind.
    void* getData() const;
    const void* getDataConst() const;
    void setData(void* value);
    /// Whether the symbol currently belongs to the frame (non-owning test).
    bool belongsTo(const frame_t& frame) const;

private:
    friend class frame_t;
    struct record;
    explicit symbol_t(record* r) : data(r) {}

    record* data = nullptr;
};

/// Thrown by frame_t::getParent on a frame without parent.
class NoParentException : public std::exception {
};

/// Counted handle of a scope; the parent is held by a counted handle as well,
/// so a child keeps its enclosing scopes alive.
class frame_t {
public:
    /// The null frame.
    frame_t() = default;
    frame_t(const frame_t& other);
    frame_t(frame_t&& other) noexcept : data(other.data) { other.data = nullptr; }
    frame_t& operator=(const frame_t& other);
    frame_t& operator=(frame_t&& other) noexcept;
    ~frame_t();

    bool operator==(const frame_t& other) const { return data == other.data; }
    bool operator!=(const frame_t& other) const { return data != other.data; }

    /// True for the null frame.
    bool isNull() const { return data == nullptr; }

    // Accessors: the frame must not be null, indices below getSize().
    uint32_t getSize() const;
    symbol_t operator[](uint32_t i) const;
    symbol_t getSymbol(uint32_t i) const;
    bool hasParent() const;
    /// The parent; throws NoParentException when there is none.
    frame_t getParent() const;

    /// Position of that very symbol in this frame, -1 when absent (parents not searched).
    int32_t indexOfSymbol(const symbol_t& symbol) const;
    /// Position of the latest symbol of that name here, -1 when absent (parents not searched).
    int32_t indexOfName(const std::string& name) const;

    /// Creates a symbol owned by this frame; a later symbol of the same name hides earlier ones.
    symbol_t addSymbol(const std::string& name, type_t type, void* user = nullptr);
    /// Appends an existing symbol without changing the frame it belongs to.
    void add(const symbol_t& symbol);
    /// Appends every symbol of the other frame, in order, as add(symbol) does.
    void add(const frame_t& other);
    /// Moves all symbols into the target, which they then belong to; this frame ends empty.
    void moveTo(frame_t target);
    /// Looks the name up here and in the ancestors; fills symbol and returns true when found,
    /// leaves symbol untouched and returns false otherwise.
    bool resolve(const std::string& name, symbol_t& symbol) const;

    /// A new empty frame without parent.
    static frame_t createFrame();
    /// A new empty frame whose parent is the given one.
    static frame_t createChildFrame(const frame_t& parent);

private:
    friend class symbol_t;
    struct record;
    explicit frame_t(record* r) : data(r) {}

    record* data = nullptr;
};

/// Writes the symbol's type text, a blank and its name.
std::ostream& operator<<(std::ostream& out, const symbol_t& symbol);
/// Writes "{", the symbols separated by ", ", and "}".
std::ostream& operator<<(std::ostream& out, const frame_t& frame);

} // namespace ORVA
