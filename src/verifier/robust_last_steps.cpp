/*
 * Tries to rule out loops cheaply by following images along their last steps, doubling the number
 * of steps per level. The excludes method works levels out in order, keeps their results until
 * beginPrefix and stops at the first that excludes. For a level, levelExcludes walks the nodes and
 * calls imageBound where the steps extrapolate. Counts kept over the whole search let pays decide
 * whether a later level is worth its cost.
 */
#include "verifier/robust_last_steps.h"

#include "dbm/extrapolation.h"
#include "dbm/scratch.h"
#include "model/symbolic_state.h"
#include "search/extrapolation_filter.h"
#include "verifier/robust_loop_check.h"
#include "verifier/search_budget.h"

bool robustLastStepsBound = true;

namespace {

const bool TRUE_VALUE = true;
const bool FALSE_VALUE = false;

}  // namespace

bool LastStepsBound::excludes(SharedPrefix& prefix, LoopSteps& steps, size_t n, const dbm::fed_t& zone, bool later)
{
    size_t level = 0;
    for (size_t k = 1; k < n; k *= 2, ++level) {
        if (level == shown.size()) {
            // For n = 10, level 3 has k = 8 and fails pays, as 16 > 10. Nothing is stored then, so
            // a longer loop of the same prefix can still work the level out.
            if (level >= FIRST && (!later || !pays(level, k, n)))
                return false;
            shown.push_back(levelExcludes(prefix, steps, k, zone) ? 1 : 0);
            if (level >= FIRST) {
                if (level >= tries.size()) {
                    tries.resize(level + 1, 0);
                    hits.resize(level + 1, 0);
                }
                ++tries[level];
                hits[level] += uint32_t(shown[level]);
            }
        }
        if (shown[level] == 1)
            return true;
    }
    return false;
}

bool LastStepsBound::pays(size_t level, size_t k, size_t n) const
{
    // A level that excludes saves the fixpoints, about 2n steps, and costs k
    // image bounds of about two steps each; (hits + 1) / (tries + 2) is the
    // share of the prefixes it has excluded, none seen yet counting as half.
    const uint64_t tried = level < tries.size() ? tries[level] : 0;
    const uint64_t excluded = level < hits.size() ? hits[level] : 0;
    // An untried level with k = 8 and n = 16 passes, as 1 * 16 >= 2 * 8; after 6 tries without a
    // hit, 16 >= 64 fails.
    return 2 * k <= n && (excluded + 1) * n >= (tried + 2) * k;
}

size_t LastStepsBound::fewestExcludingSteps() const
{
    for (size_t level = 0; level < shown.size(); ++level)
        if (shown[level] == 1)
            return size_t(1) << level;
    return 0;
}

bool LastStepsBound::levelExcludes(SharedPrefix& prefix, LoopSteps& steps, size_t k, const dbm::fed_t& zone)
{
    const std::vector<LoopNode>& nodes = prefix.nodes(k + 1);
    // Starting from the node's whole federation, not from what one loop brings there, lets the
    // result serve each loop longer than k.
    dbm::fed_t t = nodes[k].federation;
    // Node 0 is the loop's end: k = 2 takes the images from node 2 to 1, then from 1 to 0.
    for (size_t source = k; source > 0; --source) {
        spendSearchStep();
        const LoopNode& target = nodes[source - 1];
        dbm::fed_t image;
        if (steps.extrapolationStage() == nullptr) {
            // Guards, resets, delays and invariants are monotone: the images nest.
            const StateHolder c = steps.imageOf(nodes[source], t, target);
            if (c.get() == nullptr)
                return true;  // no image: the loop's pass rejects the step too
            image = c->getZone();
        } else if (steps.extrapolationBounds() == nullptr) {
            return false;  // no bounds to widen by
        } else {
            // Zones without an image add nothing to the bound, so if none has one, t becomes empty
            // below and the level excludes.
            image = imageBound(steps, nodes[source], t, target);
        }
        t = target.federation;
        t.intersectFed(image);
        if (t.isEmpty())
            return true;
    }
    return cannotEnlarge(t, zone);
}

dbm::fed_t LastStepsBound::imageBound(LoopSteps& steps, const LoopNode& source, const dbm::fed_t& zone,
                                      const LoopNode& target)
{
    pipeline::Filter<Successor, Successor>* extrapolation = steps.extrapolationStage();
    const cindex_t n = zone.getDimension();
    dbm::ScratchArray<int32_t, 64> lower(n), upper(n);
    dbm::fed_t bound(n);
    bool boundsKnown = false;
    bool unbounded = false;
    std::vector<raw_t> cover;
    // Drift mode is off only while the images are taken; both the normal and the throwing exit
    // must turn it on again, as the stage outlives this call.
    extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &FALSE_VALUE);
    try {
        for (const dbm::dbm_t& z : zone) {
            const StateHolder c = steps.imageOf(source, dbm::fed_t(z), target);
            if (c.get() == nullptr)
                continue;
            if (!boundsKnown) {
                steps.extrapolationBounds()->boundsFor(*c, lower.get(), upper.get());
                boundsKnown = true;
            }
            dbm::fed_t hull = c->getZone();
            // A single bounded zone that passes the nesting test goes in as it is; others are
            // merged to their hull and replaced by its cover.
            if (hull.size() == 1 && !hull.hasUnboundedZone() &&
                dbm_extrapolation_nests(hull.begin()->getMatrix(), n, lower.get(), upper.get())) {
                bound.addZoneReduced(*hull.begin());
                continue;
            }
            hull.mergeToHull();
            cover.clear();
            // The call must stand left of the ||, or once unbounded is true it would be skipped
            // and cover would stay empty.
            unbounded = dbm_extrapolation_cover(hull.begin()->getMatrix(), n, lower.get(), upper.get(), cover) ||
                        unbounded;
            // Matrices lie end to end in cover: for n = 3 they start at 0, 9, 18.
            for (size_t at = 0; at < cover.size(); at += size_t(n) * n)
                bound.addMatrixReduced(cover.data() + at);
        }
    } catch (...) {
        extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
        throw;
    }
    extrapolation->setProperty(&pipeline::key::KALDE_DRIFT, &TRUE_VALUE);
    if (unbounded) {
        // The hull is merged in a copy, so bound keeps its separate zones and gains one more.
        dbm::fed_t hull = bound;
        hull.mergeToHull();
        bound.addZoneReduced(hull.lowerBoundZone(upper.get()));
    }
    return bound;
}
