/*
 * Appends line entries in position order and finds the one covering a position by binary search,
 * which works only because add refuses a position below the last.
 */
#include "lang/position.h"

#include <cstdio>
#include <stdexcept>

namespace ORVA {

void Positions::add(uint32_t position, uint32_t offset, uint32_t line, std::string path)
{
    if (!elements.empty() && position < elements.back().position)
        throw std::logic_error("Positions must be monotonically increasing");
    elements.emplace_back(position, offset, line, std::move(path));
}

const Positions::line_t& Positions::find(uint32_t position) const
{
    if (elements.empty())
        throw std::logic_error("No positions have been added");
    size_t lo = 0;
    size_t hi = elements.size();
    // Keeps the answer in [lo, hi): with positions 1, 5, 5, 9, find(5) ends at index 2, the later
    // duplicate, and find(0) at index 0.
    while (lo + 1 < hi) {
        size_t mid = (lo + hi) / 2;
        if (elements[mid].position <= position)
            lo = mid;
        else
            hi = mid;
    }
    return elements[lo];
}

void Positions::dump() const
{
    // Standard output carries the protocol; debugging text goes to stderr.
    for (const line_t& l : elements)
        std::fprintf(stderr, "%u %u %u %s\n", l.position, l.offset, l.line, l.path.c_str());
}

} // namespace ORVA
