// The depth limit of expression and type trees. Every pass over a tree of the
// model language (reading, checking, printing, copying, substituting,
// analysing, compiling, releasing) recurses once per level, so trees are kept
// shallow where they are built: while model or query text is read, the
// factories refuse a node whose tree would be deeper than the limit, and the
// read ends with a positioned error of the model. Trees are released level by
// level in a loop (record_count.h), whatever their depth.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace ORVA {

/// The deepest tree of expressions (or of types) that text may build; a leaf
/// has depth 1. Brackets are limited earlier, by the parser's stack; this
/// bounds what flat chains build: a + b + c + ... nests one level per
/// operator, typedef t1 t2 one level per definition.
constexpr uint32_t MAX_TREE_DEPTH = 1000;

/// Thrown by a factory while a DepthLimit is in force; what() is the message
/// for the model's error list.
class TreeTooDeep : public std::runtime_error {
public:
    /// A refused expression (type false) or type (type true).
    explicit TreeTooDeep(bool type);
};

/// While an instance lives, the expression and type factories refuse trees
/// deeper than MAX_TREE_DEPTH by throwing TreeTooDeep. The parse entry points
/// hold one for the duration of a parse. Instances nest.
class DepthLimit {
public:
    DepthLimit() : previous(active) { active = MAX_TREE_DEPTH; }
    ~DepthLimit() { active = previous; }
    DepthLimit(const DepthLimit&) = delete;
    DepthLimit& operator=(const DepthLimit&) = delete;

    /// Throws TreeTooDeep when a limit is in force and depth exceeds it.
    static void check(uint32_t depth, bool type)
    {
        if (active != 0 && depth > active)
            throw TreeTooDeep(type);
    }

private:
    static inline uint32_t active = 0; // 0: no limit
    uint32_t previous;
};

} // namespace ORVA
