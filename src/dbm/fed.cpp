// Federation structure: the header and node pools, copy-on-write, assignment,
// emptying, moving zones between federations, and the hash.
#include "dbm/fed.h"

#include "base/bits.h"
#include "base/hash.h"
#include "dbm/clocks.h"
#include "dbm/fed_list.h"
#include "dbm/scratch.h"

namespace dbm {

namespace {

// Federation handles here share reference-counted headers, each owning a singly linked list of
// zone nodes, and both kinds of record come from free lists refilled a block at a time. An
// operation that changes the list first gets a header of its own, through makePrivate or by
// leaving a shared one to its other holders, and then stores the new first node and size together
// through setList. Recycling a header recycles its nodes, and recycling a node gives up its zone.
// The free lists and the merge switch are shared by all federations of the process.
constexpr uint32_t HEADERS_PER_BLOCK = 200;
constexpr uint32_t NODES_PER_BLOCK = 600;

struct HeaderBlock {
    HeaderBlock* previous;
    fedhead_t items[HEADERS_PER_BLOCK];
};

struct NodeBlock {
    NodeBlock* previous;
    fdbm_t items[NODES_PER_BLOCK];
};

// Plain, constant-initialised globals without destructors: the pools are set
// up when the first element is asked for and never torn down, so federations
// held by static objects stay valid until the very end of the process.
HeaderBlock* headerBlocks;
fedhead_t* freeHeaders;
NodeBlock* nodeBlocks;
fdbm_t* freeNodes;
bool mergeHeuristic = true;

// Must run only when the free list is empty: freeHeaders is overwritten, so headers still on it
// would be lost.
void growHeaders()
{
    HeaderBlock* block = new HeaderBlock;
    block->previous = headerBlocks;
    headerBlocks = block;
    for (uint32_t k = 0; k + 1 < HEADERS_PER_BLOCK; ++k) block->items[k].link = &block->items[k + 1];
    block->items[HEADERS_PER_BLOCK - 1].link = nullptr;
    freeHeaders = &block->items[0];
}

// Constructing the block gives every node the empty zone of dimension 1.
void growNodes()
{
    NodeBlock* block = new NodeBlock;
    block->previous = nodeBlocks;
    nodeBlocks = block;
    // Links items 0 to 598 to their successors; item 599 has none and ends the list below.
    for (uint32_t k = 0; k + 1 < NODES_PER_BLOCK; ++k) block->items[k].next = &block->items[k + 1];
    block->items[NODES_PER_BLOCK - 1].next = nullptr;
    freeNodes = &block->items[0];
}

// The cast comes first so that the product is computed in size_t.
inline size_t cells(cindex_t n) { return static_cast<size_t>(n) * n; }

} // namespace

bool fedlist::mergeHeuristicOn() { return mergeHeuristic; }

// ---- Nodes ----

fdbm_t* fdbm_t::create(fdbm_t* next)
{
    if (freeNodes == nullptr) growNodes();
    fdbm_t* node = freeNodes;
    // The free list's successor is read before next is overwritten with the caller's pointer.
    freeNodes = node->next;
    node->next = next;
    return node;
}

void fdbm_t::recycle(fdbm_t* node)
{
    // Gives up the reference to the zone's record now instead of when the node is reused, and
    // restores the empty zone that create promises.
    node->zone = dbm_t();
    node->next = freeNodes;
    freeNodes = node;
}

void fdbm_t::recycleList(fdbm_t* first)
{
    while (first != nullptr) {
        // Read before recycle, which reuses next to link the node into the free list.
        fdbm_t* following = first->next;
        recycle(first);
        first = following;
    }
}

fdbm_t* fdbm_t::shareList(const fdbm_t* first, fdbm_t* tail)
{
    // Each zone is pushed in front of the last, so A, B, C before a tail T comes out as C, B, A,
    // T.
    for (const fdbm_t* p = first; p != nullptr; p = p->next) tail = fedlist::push(tail, p->zone);
    return tail;
}

fdbm_t* fdbm_t::append(fdbm_t* a, fdbm_t* b)
{
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    // The walk costs the length of a only, so callers free to choose the order do best to pass the
    // shorter list first.
    fdbm_t* last = a;
    while (last->next != nullptr) last = last->next;
    last->next = b;
    return a;
}

// ---- Headers ----

fedhead_t* fedhead_t::create(cindex_t dim, uint32_t size, fdbm_t* first)
{
    if (freeHeaders == nullptr) growHeaders();
    fedhead_t* head = freeHeaders;
    // link and size share storage, so the successor must be read before size is written.
    freeHeaders = head->link;
    head->size = size;
    head->first = first;
    head->refcount = 1;
    head->dim = dim;
    return head;
}

void fedhead_t::recycle(fedhead_t* head)
{
    fdbm_t::recycleList(head->first);
    head->first = nullptr;
    // Overwrites size, which is meaningless from here until create sets it again.
    head->link = freeHeaders;
    freeHeaders = head;
}

uint32_t fedhead_t::hash(uint32_t seed) const
{
    ScratchArray<uint32_t, 64> hashes(size);
    uint32_t k = 0;
    for (const fdbm_t* p = first; p != nullptr; p = p->next) {
        size_t words = cells(p->zone.getDimension());
        hashes[k++] = base_hash_words(reinterpret_cast<const uint32_t*>(p->zone.getMatrix()), words,
                                      static_cast<uint32_t>(words));
    }
    // Sorting the zone hashes removes the influence of list order, so a federation and its
    // reversed private copy hash alike.
    base_sort_uints(hashes.get(), k);
    return base_hash_words(hashes.get(), k, seed);
}

// ---- Handles ----

fed_t::fed_t(const dbm_t& z) : ifed(nullptr)
{
    if (z.isEmpty()) ifed = fedhead_t::create(z.getDimension());
    else ifed = fedhead_t::create(z.getDimension(), 1, fedlist::push(nullptr, z));
}

fed_t::fed_t(const raw_t* m, cindex_t dim) : ifed(fedhead_t::create(dim, 1, fdbm_t::create()))
{
    ifed->first->zone.assignMatrix(m, dim);
}

fed_t fed_t::adoptList(cindex_t dim, fdbm_t* first, uint32_t size)
{
    // The new header has refcount 1, as setList requires, and no nodes that could be lost.
    fed_t f(dim);
    f.setList(first, size);
    return f;
}

void fed_t::makePrivate()
{
    if (ifed->refcount == 1) return;
    // The count was above 1, so it cannot reach 0 here and the old header stays with its other
    // holders. Iterators taken earlier still walk that old list, not the copy.
    --ifed->refcount;
    ifed = fedhead_t::create(ifed->dim, ifed->size, fdbm_t::shareList(ifed->first));
}

void fed_t::setList(fdbm_t* first, uint32_t size)
{
    // The previous list is not recycled here: the caller must already have recycled it, handed it
    // on or linked it into first.
    assert(ifed->refcount == 1);
    ifed->first = first;
    ifed->size = size;
}

void fed_t::setMergeHeuristic(bool on) { mergeHeuristic = on; }

// ---- Assignment and emptying ----

void fed_t::makeEmpty()
{
    if (ifed->size == 0) return;
    if (ifed->refcount > 1) {
        // Detaching to a new empty header avoids makePrivate, which would copy a list only to
        // discard it.
        --ifed->refcount;
        ifed = fedhead_t::create(ifed->dim);
        return;
    }
    fdbm_t::recycleList(ifed->first);
    setList(nullptr, 0);
}

void fed_t::makeEmptyOfDim(cindex_t d)
{
    // An empty federation of another dimension goes on; recycling its null list does nothing and
    // only dim changes.
    if (ifed->size == 0 && ifed->dim == d) return;
    if (ifed->refcount > 1) {
        --ifed->refcount;
        ifed = fedhead_t::create(d);
        return;
    }
    fdbm_t::recycleList(ifed->first);
    setList(nullptr, 0);
    ifed->dim = d;
}

void fed_t::assignZone(const dbm_t& z)
{
    cindex_t d = z.getDimension();
    if (z.isEmpty()) {
        makeEmptyOfDim(d);
        return;
    }
    // The node shares z before the old list goes: z may be one of its zones.
    fdbm_t* node = fedlist::push(nullptr, z);
    if (ifed->refcount > 1) {
        --ifed->refcount;
        ifed = fedhead_t::create(d, 1, node);
        return;
    }
    fdbm_t::recycleList(ifed->first);
    setList(node, 1);
    ifed->dim = d;
}

void fed_t::assignMatrix(const raw_t* m)
{
    cindex_t d = ifed->dim;
    // The matrix is read into fresh before any old zone is released.
    dbm_t fresh(d);
    fresh.assignMatrix(m, d);
    if (ifed->refcount > 1) {
        --ifed->refcount;
        ifed = fedhead_t::create(d, 1, fedlist::push(nullptr, fresh));
        return;
    }
    if (ifed->size == 1) {
        ifed->first->zone = fresh;
        return;
    }
    fdbm_t::recycleList(ifed->first);
    setList(fedlist::push(nullptr, fresh), 1);
}

void fed_t::makeUnconstrained()
{
    cindex_t d = ifed->dim;
    if (ifed->size == 1 && dbm_is_unconstrained(front().getMatrix(), d)) return;
    dbm_t z(d);
    z.makeUnconstrained();
    assignZone(z);
}

void fed_t::makeOrigin()
{
    cindex_t d = ifed->dim;
    if (ifed->size == 1 &&
        base_any_word_differs(reinterpret_cast<const uint32_t*>(front().getMatrix()), cells(d), DBM_LE_ZERO) == 0) {
        return;
    }
    dbm_t z(d);
    z.makeOrigin();
    assignZone(z);
}

void fed_t::setNodes(fdbm_t* const* nodes, uint32_t n)
{
    // makeEmpty returns early for an empty federation even when its header is shared, so
    // makePrivate is still needed before setList. The given nodes must not still be linked here,
    // as makeEmpty could recycle them.
    makeEmpty();
    makePrivate();
    fdbm_t* list = nullptr;
    // Built from the back so that array order becomes list order; the test before the decrement
    // lets n = 0 give a null list.
    for (uint32_t k = n; k-- > 0;) {
        nodes[k]->next = list;
        list = nodes[k];
    }
    setList(list, n);
}

uint32_t fed_t::takeNodes(fdbm_t** out)
{
    // If the header was shared, the nodes handed out are those of the reversed copy. Their next
    // pointers are left as they were.
    makePrivate();
    uint32_t count = 0;
    for (fdbm_t* p = ifed->first; p != nullptr; p = p->next) out[count++] = p;
    setList(nullptr, 0);
    return count;
}

void fed_t::pushNode(fdbm_t* node)
{
    makePrivate();
    node->next = ifed->first;
    setList(node, ifed->size + 1);
}

void fed_t::stealZones(fed_t& other)
{
    // Joining a list to itself would close it into a cycle. Two different handles on one header
    // are fine, since both are made private below.
    if (&other == this || other.isEmpty()) return;
    makePrivate();
    other.makePrivate();
    setList(fdbm_t::append(ifed->first, other.ifed->first), ifed->size + other.ifed->size);
    other.setList(nullptr, 0);
}

void fed_t::stealZonesInFront(fed_t& other)
{
    if (&other == this || other.isEmpty()) return;
    makePrivate();
    other.makePrivate();
    setList(fdbm_t::append(other.ifed->first, ifed->first), ifed->size + other.ifed->size);
    other.setList(nullptr, 0);
}

void fed_t::stealZonesShorterFirst(fed_t& other)
{
    if (&other == this || other.isEmpty()) return;
    makePrivate();
    other.makePrivate();
    // append walks its first argument, so with 5 zones here and 2 in other, other goes first and
    // only 2 nodes are walked.
    fdbm_t* list = other.ifed->size < ifed->size ? fdbm_t::append(other.ifed->first, ifed->first)
                                                 : fdbm_t::append(ifed->first, other.ifed->first);
    setList(list, ifed->size + other.ifed->size);
    other.setList(nullptr, 0);
}

bool fed_t::removeZone(const dbm_t& z)
{
    // Searching first spares a shared header the copy when there is nothing to remove.
    if (!holdsNode(z)) return false;
    dbm_t keep = z;  // z may live in one of the nodes
    makePrivate();
    // link addresses the pointer that leads to the node, so the first node is unlinked like any
    // other.
    for (fdbm_t** link = &ifed->first; *link != nullptr; link = &(*link)->next) {
        if ((*link)->zone == keep) {
            fedlist::drop(link, ifed->size);
            return true;
        }
    }
    return false;
}

void fed_t::removeEmptyNodes()
{
    if (!hasEmptyNode()) return;
    makePrivate();
    for (fdbm_t** link = &ifed->first; *link != nullptr;) {
        // After a drop link stays put, because it already leads to the following node, which may
        // be empty too.
        if ((*link)->zone.isEmpty()) fedlist::drop(link, ifed->size);
        else link = &(*link)->next;
    }
}

void fed_t::internZones()
{
    // Runs on a shared header without a private copy, so every handle on it sees the interned
    // records.
    for (fdbm_t* p = ifed->first; p != nullptr; p = p->next) p->zone.intern();
}

void fed_t::collectMatrices(const raw_t** out) const
{
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) *out++ = p->zone.getMatrix();
}

bool fed_t::holdsNode(const dbm_t& z) const
{
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (p->zone == z) return true;
    }
    return false;
}

bool fed_t::hasEmptyNode() const
{
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (p->zone.isEmpty()) return true;
    }
    return false;
}

} // namespace dbm

dbm::FedPoolFigures dbm_fed_pool_figures()
{
    // Elements in use follow by subtraction: 1 header block with 150 free headers means 200 - 150
    // = 50 in use. Both free lists are walked in full.
    dbm::FedPoolFigures figures{0, 0, 0, 0};
    for (const dbm::HeaderBlock* b = dbm::headerBlocks; b != nullptr; b = b->previous) ++figures.headerBlocks;
    for (const dbm::NodeBlock* b = dbm::nodeBlocks; b != nullptr; b = b->previous) ++figures.nodeBlocks;
    for (const dbm::fedhead_t* h = dbm::freeHeaders; h != nullptr; h = h->link) ++figures.freeHeaders;
    for (const dbm::fdbm_t* n = dbm::freeNodes; n != nullptr; n = n->next) ++figures.freeNodes;
    return figures;
}
