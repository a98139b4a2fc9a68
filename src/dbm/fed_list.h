// List primitives shared by the federation sources: dropping, pushing and
// walking nodes of a zone list held as a first pointer and a size.
#pragma once

#include "dbm/fed.h"

namespace dbm::fedlist {

/// The merge-heuristic switch of fed_t::setMergeHeuristic.
bool mergeHeuristicOn();

/// Unlinks the node at *link, releases its zone, recycles it and counts it off.
inline void drop(fdbm_t** link, uint32_t& size)
{
    fdbm_t* node = *link;
    *link = node->next;
    fdbm_t::recycle(node);
    --size;
}

/// A new node sharing z, linked in front of first.
inline fdbm_t* push(fdbm_t* first, const dbm_t& z)
{
    fdbm_t* node = fdbm_t::create(first);
    node->zone = z;
    return node;
}

/// The link slot after the last node of the list starting at *link.
inline fdbm_t** endLink(fdbm_t** link)
{
    while (*link != nullptr) link = &(*link)->next;
    return link;
}

} // namespace dbm::fedlist

namespace dbm {

// Makes the header private and applies op(dbm_t&) to every zone in list order.
template <typename Op>
void fed_t::forEachZone(Op op)
{
    if (isEmpty()) return;
    makePrivate();
    for (fdbm_t* p = ifed->first; p != nullptr; p = p->next) op(p->zone);
}

// Makes the header private and keeps the zones for which op(dbm_t&) returns
// true (op left the others empty); true when a zone is left.
template <typename Op>
bool fed_t::dropWhere(Op op)
{
    if (isEmpty()) return false;
    makePrivate();
    for (fdbm_t** link = &ifed->first; *link != nullptr;) {
        if (op((*link)->zone)) link = &(*link)->next;
        else fedlist::drop(link, ifed->size);
    }
    return !isEmpty();
}

} // namespace dbm
