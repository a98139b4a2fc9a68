// Long flat texts for the tests of deep trees: "t op t op ... op t".
#pragma once

#include <cstddef>
#include <string>

namespace modeltext {

/// term repeated terms times, joined by op.
inline std::string chain(const std::string& term, const std::string& op, size_t terms)
{
    std::string text = term;
    text.reserve(terms * (term.size() + op.size()));
    for (size_t k = 1; k < terms; ++k)
        text += op + term;
    return text;
}

} // namespace modeltext
