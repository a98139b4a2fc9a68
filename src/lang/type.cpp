/*
 * Implements types as trees of reference-counted nodes that type_t handles share. Factories call
 * make(), fill in the children and finish with seal(), which records the depth; after that the
 * code here does not write to a node, and rename() and subst() build new trees instead. Wrappers
 * such as prefixes, ranges, references and labels keep the wrapped type in child 0, and the
 * queries work by stepping down that child.
 */
#include "lang/type.h"
#include "lang/depth_limit.h"
#include "lang/record_count.h"

#include <algorithm>
#include <functional>
#include <ostream>

#include <boost/format.hpp>

#include "lang/expression.h"

namespace ORVA {

using namespace Constants;

struct type_t::record {
    // Starts at 1 for the handle that make() returns, so that handle takes over the node without a
    // retain.
    int32_t count = 1;
    kind_t kind;
    position_t position;
    expression_t expression;
    // Allocated once at the final length; the factory fills labels and types.
    std::vector<std::pair<std::string, type_t>> children;
    uint32_t depth = 1;          // levels of the tree below and including this node
    record* nextDead = nullptr;  // the graveyard's list (record_count.h)

    record(kind_t kind, uint32_t size, position_t position) : kind(kind), position(position), children(size) {}
    ~record()
    {
        // Children go last to first, then the expression.
        while (!children.empty())
            children.pop_back();
    }
};

type_t::type_t(const type_t& other) : data(other.data)
{
    records::retain(data);
}

type_t& type_t::operator=(const type_t& other)
{
    records::assign(data, other.data);
    return *this;
}

type_t& type_t::operator=(type_t&& other) noexcept
{
    records::move(data, other.data);
    return *this;
}

type_t::~type_t()
{
    records::release(data);
}

// Orders by node address, not by structure: two equal types built separately are different keys.
// std::less gives a total order even for unrelated pointers.
bool type_t::operator<(const type_t& other) const { return std::less<record*>()(data, other.data); }

kind_t type_t::getKind() const { return data ? data->kind : UNKNOWN; }
bool type_t::unknown() const { return data == nullptr || data->kind == UNKNOWN; }

// Any kind outside the UNKNOWN to BRANCHPOINT block that is not listed here counts as a prefix. A
// new structural kind has to be added to the list or placed in that block, or is() and the strip
// functions will step through it.
bool type_t::isPrefix() const
{
    if (!data)
        return false;
    switch (data->kind) {
    case RATE:
    case ARRAY:
    case RANGE:
    case LABEL:
    case RECORD:
    case REF:
    case TYPEDEF:
    case PROCESS:
    case PROCESSSET:
    case INSTANCE:
    case FUNCTION:
        return false;
    default:
        return !(data->kind >= UNKNOWN && data->kind <= BRANCHPOINT);
    }
}

// These accessors need a node: unlike getKind() and unknown(), they do not test for an empty
// handle. An index past the children throws std::out_of_range.
uint32_t type_t::size() const { return static_cast<uint32_t>(data->children.size()); }
type_t type_t::operator[](uint32_t i) const { return data->children.at(i).second; }
type_t type_t::get(uint32_t i) const { return data->children.at(i).second; }
const std::string& type_t::getLabel(uint32_t i) const { return data->children.at(i).first; }
const position_t& type_t::getPosition() const { return data->position; }
expression_t type_t::getExpression() const { return data->expression; }

namespace {

// Whether the walks may step from this node to its child 0: wrappers always
// have one, but a malformed node must not be read past its children.
bool hasFirstChild(const type_t& type) { return !type.unknown() && type.size() > 0; }

} // namespace

bool type_t::is(kind_t kind) const
{
    if (getKind() == kind)
        return true;
    if (!hasFirstChild(*this))
        return false;
    kind_t k = getKind();
    // Looks through wrappers but not into arrays, records or type definitions. For CONSTANT over
    // RANGE over INT, is() holds for all three kinds; for an array of INT, is(INT) is false.
    if (isPrefix() || k == RANGE || k == REF || k == LABEL)
        return get(0).is(kind);
    return false;
}

// These five form a widening chain: an integer is accepted at all levels, whereas a GUARD is a
// constraint and a formula but not an invariant.
bool type_t::isIntegral() const { return is(INT) || is(BOOL); }
bool type_t::isInvariant() const { return is(INVARIANT) || isIntegral(); }
bool type_t::isGuard() const { return is(GUARD) || isInvariant(); }
bool type_t::isConstraint() const { return is(CONSTRAINT) || isGuard(); }
bool type_t::isFormula() const { return is(FORMULA) || isConstraint(); }

bool type_t::isConstant() const
{
    switch (getKind()) {
    case CONSTANT:
        return true;
    // A record is constant when all its fields are, so one without fields is constant. Arrays go
    // through the default case and are judged by their element.
    case RECORD:
        for (uint32_t i = 0; i < size(); ++i)
            if (!get(i).isConstant())
                return false;
        return true;
    case PROCESS:
    case INSTANCE:
    case FUNCTION:
        return false;
    default:
        return hasFirstChild(*this) && get(0).isConstant();
    }
}

// Not the negation of isConstant(): a record with one constant and one non-constant field fails
// both, and a record without fields passes both. A leaf or an empty handle counts as non-constant.
bool type_t::isNonConstant() const
{
    switch (getKind()) {
    case RECORD:
        for (uint32_t i = 0; i < size(); ++i)
            if (!get(i).isNonConstant())
                return false;
        return true;
    case CONSTANT:
    case PROCESS:
    case INSTANCE:
    case FUNCTION:
        return false;
    default:
        return !hasFirstChild(*this) || get(0).isNonConstant();
    }
}

type_t type_t::stripPrefixes() const
{
    type_t type = *this;
    while (hasFirstChild(type)) {
        // Ranges are removed as well, so the bounds are gone from the result; use getRange() on
        // the original type for those. Arrays, records and type definitions stop the walk.
        kind_t k = type.getKind();
        if (!(type.isPrefix() || k == RANGE || k == LABEL || k == REF))
            break;
        type = type.get(0);
    }
    return type;
}

type_t type_t::stripArray() const
{
    // Prefixes are stripped again below each dimension, so CONSTANT over ARRAY over ARRAY over
    // RANGE over INT comes down to INT.
    type_t type = stripPrefixes();
    while (type.getKind() == ARRAY && hasFirstChild(type))
        type = type.get(0).stripPrefixes();
    return type;
}

std::pair<expression_t, expression_t> type_t::getRange() const
{
    type_t type = *this;
    // Follows child 0 through any kind of node, arrays included, so an array of int[0,3] yields
    // the bounds 0 and 3. Without a range on that path the result is a pair of empty expressions.
    while (type.getKind() != RANGE && hasFirstChild(type))
        type = type.get(0);
    if (type.getKind() != RANGE || type.size() < 3)
        return {};
    return {type.get(1).getExpression(), type.get(2).getExpression()};
}

namespace {

// Goes below prefixes, references and labels (not ranges).
type_t stripToRecord(type_t type)
{
    while (hasFirstChild(type) && (type.isPrefix() || type.getKind() == REF || type.getKind() == LABEL))
        type = type.get(0);
    return type;
}

} // namespace

uint32_t type_t::getRecordSize() const { return stripToRecord(*this).size(); }
const std::string& type_t::getRecordLabel(uint32_t i) const
{
    // The label lives in a child of a record that this type keeps alive.
    return stripToRecord(*this).data->children.at(i).first;
}
// createArray() keeps the size type in child 1, beside the element in child 0.
type_t type_t::getArraySize() const { return stripToRecord(*this).get(1); }

int32_t type_t::findIndexOf(const std::string& name) const
{
    // Looks below prefixes but not into array elements. Of duplicate labels the first wins, and -1
    // means not found.
    type_t type = stripPrefixes();
    if (type.unknown())
        return -1;
    for (uint32_t i = 0; i < type.size(); ++i)
        if (type.getLabel(i) == name)
            return static_cast<int32_t>(i);
    return -1;
}

type_t type_t::getSub() const { return getSubAt(0); }

type_t type_t::getSubAt(uint32_t i) const
{
    kind_t k = getKind();
    if ((k == REF || k == LABEL) && hasFirstChild(*this))
        return get(0).getSubAt(i);
    // The prefix moves down to the part that is taken: the element of CONSTANT over ARRAY over INT
    // is CONSTANT over INT, so parts of a constant stay constant. References and labels are
    // dropped above instead.
    if (isPrefix() && hasFirstChild(*this))
        return createPrefix(get(0).getSubAt(i), k);
    return get(i);
}

type_t type_t::rename(const std::string& from, const std::string& to) const
{
    if (!data)
        return *this;
    // The tree is rebuilt node by node because other handles may share the old one. Just the names
    // in LABEL nodes change; record fields and type definitions called the same keep their names.
    type_t copy = make(data->kind, size(), data->position);
    copy.data->expression = data->expression;
    for (uint32_t i = 0; i < size(); ++i) {
        copy.data->children[i].first = getLabel(i);
        copy.data->children[i].second = get(i).rename(from, to);
    }
    if (data->kind == LABEL && size() > 0 && getLabel(0) == from)
        copy.data->children[0].first = to;
    copy.seal();
    return copy;
}

type_t type_t::subst(const symbol_t& symbol, const expression_t& expr) const
{
    if (!data)
        return *this;
    type_t copy = make(data->kind, size(), data->position);
    // Range bounds are expressions of the range's child nodes, so the recursion below reaches
    // them: replacing N by 4 in int[0,N] gives int[0,4].
    copy.data->expression = data->expression.subst(symbol, expr);
    for (uint32_t i = 0; i < size(); ++i) {
        copy.data->children[i].first = getLabel(i);
        copy.data->children[i].second = get(i).subst(symbol, expr);
    }
    copy.seal();
    return copy;
}

// --- factories ---

uint32_t type_t::getDepth() const { return data ? data->depth : 0; }

// Must run once the children are in place, since a node starts with depth 1 and its parents build
// on that number. Children already carry their own depth, so one level is enough: INT is 1, a
// RANGE over it 2, a CONSTANT over that 3. An empty child counts as 0.
void type_t::seal()
{
    uint32_t below = 0;
    for (const auto& child : data->children)
        below = std::max(below, child.second.getDepth());
    data->depth = below + 1;
    DepthLimit::check(data->depth, true);
}

type_t type_t::make(kind_t kind, uint32_t size, position_t position)
{
    return type_t(new record(kind, size, position));
}

// Needs no seal(): the initial depth of 1 is already right for a node without children.
type_t type_t::createPrimitive(kind_t kind, position_t position) { return make(kind, 0, position); }

type_t type_t::createPrefix(const type_t& type, kind_t kind, position_t position)
{
    type_t t = make(kind, 1, position);
    t.data->children[0].second = type;
    t.seal();
    return t;
}

type_t type_t::createLabel(const type_t& type, const std::string& label, position_t position)
{
    type_t t = make(LABEL, 1, position);
    t.data->children[0] = {label, type};
    t.seal();
    return t;
}

type_t type_t::createTypeDef(const std::string& name, const type_t& type, position_t position)
{
    type_t t = make(TYPEDEF, 1, position);
    t.data->children[0] = {name, type};
    t.seal();
    return t;
}

type_t type_t::createArray(const type_t& element, const type_t& size, position_t position)
{
    type_t t = make(ARRAY, 2, position);
    t.data->children[0].second = element;
    t.data->children[1].second = size;
    t.seal();
    return t;
}

type_t type_t::createRange(const type_t& base, const expression_t& lower, const expression_t& upper,
                           position_t position)
{
    type_t t = make(RANGE, 3, position);
    // Bounds are held as expressions of two UNKNOWN leaves, where getRange() reads them. The base
    // goes into child 0, because that is the child is() and the strip functions follow.
    type_t low = make(UNKNOWN, 0, position);
    low.data->expression = lower;
    type_t high = make(UNKNOWN, 0, position);
    high.data->expression = upper;
    t.data->children[0].second = base;
    t.data->children[1].second = low;
    t.data->children[2].second = high;
    t.seal();
    return t;
}

type_t type_t::createRecord(const std::vector<type_t>& fields, const std::vector<std::string>& labels,
                            position_t position)
{
    // A label is required for each field: too few make at() throw, while surplus ones are ignored.
    type_t t = make(RECORD, static_cast<uint32_t>(fields.size()), position);
    for (size_t i = 0; i < fields.size(); ++i)
        t.data->children[i] = {labels.at(i), fields[i]};
    t.seal();
    return t;
}

type_t type_t::createFunction(const type_t& result, const std::vector<type_t>& parameters,
                              const std::vector<std::string>& labels, position_t position)
{
    type_t t = make(FUNCTION, static_cast<uint32_t>(parameters.size() + 1), position);
    // The result takes child 0, so parameter i sits at i + 1: a function with two parameters has
    // size 3.
    t.data->children[0].second = result;
    for (size_t i = 0; i < parameters.size(); ++i)
        t.data->children[i + 1] = {labels.at(i), parameters[i]};
    t.seal();
    return t;
}

type_t type_t::createProcess(const frame_t& frame, position_t position)
{
    type_t t = make(PROCESS, frame.getSize(), position);
    for (uint32_t i = 0; i < frame.getSize(); ++i)
        t.data->children[i] = {frame[i].getName(), frame[i].getType()};
    t.seal();
    return t;
}

type_t type_t::createInstance(const frame_t& frame, position_t position)
{
    // One child per symbol of the frame; this is the size SystemBuilder::instantiationEnd compares
    // with the number of arguments.
    type_t t = make(INSTANCE, frame.getSize(), position);
    for (uint32_t i = 0; i < frame.getSize(); ++i)
        t.data->children[i] = {frame[i].getName(), frame[i].getType()};
    t.seal();
    return t;
}

type_t type_t::createProcessSet(const type_t& type, position_t position)
{
    // The children of the given type are copied in directly, not nested below it. An unknown type
    // gives an empty set, and testing it first avoids calling size() on an empty handle.
    uint32_t n = type.unknown() ? 0 : type.size();
    type_t t = make(PROCESSSET, n, position);
    for (uint32_t i = 0; i < n; ++i)
        t.data->children[i] = {type.getLabel(i), type.get(i)};
    t.seal();
    return t;
}

std::ostream& operator<<(std::ostream& out, const type_t& type) { return out << type.toString(); }

} // namespace ORVA
