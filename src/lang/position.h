// Source spans on the common position axis of all texts of a model, and the
// line table that maps a position back to its piece of text, line and column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ORVA {

/// A span [start, end) on the common axis; (0, -1) means "no position".
struct position_t {
    int32_t start = 0;
    int32_t end = -1;

    position_t() = default;
    position_t(int32_t start, int32_t end) : start(start), end(end) {}

    bool operator==(const position_t&) const = default;
};

/// The line table: where each line of each piece of text begins on the common
/// axis. Entries are kept in order of addition, never removed or changed.
class Positions {
public:
    /// One line of a piece of text.
    struct line_t {
        uint32_t position; // position on the common axis where the line begins
        uint32_t offset;   // offset of that point within its piece
        uint32_t line;     // line number within the piece, from 1
        std::string path;  // names the piece; empty when it has none

        line_t(uint32_t position, uint32_t offset, uint32_t line, std::string path)
            : position(position), offset(offset), line(line), path(std::move(path)) {}
    };

    /// Appends an entry; throws std::logic_error when position is smaller
    /// (unsigned) than the last entry's, leaving the table unchanged.
    void add(uint32_t position, uint32_t offset, uint32_t line, std::string path);

    /// The last entry whose position is not above the given one (the first
    /// entry for positions before it); throws std::logic_error when empty.
    const line_t& find(uint32_t position) const;

    /// Writes the table to standard error, one entry per line (debugging aid).
    void dump() const;

    /// The entries in order of addition.
    const std::vector<line_t>& lines() const { return elements; }

private:
    std::vector<line_t> elements;
};

} // namespace ORVA
