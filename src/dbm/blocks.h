#pragma once

#include <algorithm>

namespace dbm::detail {

/// The first k < count with test(k), count for none. The indices are taken
/// in blocks of 16, each block one branch-free pass that the compiler can
/// vectorise; only the block that holds a match is searched again.
template <typename Index, typename Test>
inline Index firstInBlocks(Index count, Test test)
{
    constexpr Index BLOCK = 16;
    for (Index k0 = 0; k0 < count; k0 += BLOCK) {
        const Index end = std::min(count, static_cast<Index>(k0 + BLOCK));
        int any = 0;
        for (Index k = k0; k < end; ++k) any |= test(k);
        if (any)
            for (Index k = k0;; ++k)
                if (test(k)) return k;
    }
    return count;
}

}  // namespace dbm::detail
