/*
 * Reads and writes the value of each kind of variable: in an array of the state, as a bit of such
 * a word, as a clock reset, by comparing locations, or in the variable itself. Writes report in
 * two ways: false means the value was refused and nothing changed, while an exception means that
 * the state was missing or that the kind takes no writes. The kinds without a setValue of their
 * own, constants and location variables, end in the base version, which throws. The print methods
 * give colon-separated layout lines that start with the variable's index.
 */
#include "model/variable.h"

#include <ostream>

#include "model/errors.h"
#include "model/location.h"
#include "model/public_state.h"

namespace {

const char* const NO_STATE_READ = "Cannot read a variable without a state";
const char* const NO_STATE_WRITE = "Cannot write a variable without a state";
const char* const NEVER_SET = "Variable::setValue() should never be called.";

/// The array of the state that holds the variable.
int32_t* words(StateArray array, PublicState* state, const char* message)
{
    // Stays null for a null state as well as for a state without the array, so one test covers
    // both.
    int32_t* values = nullptr;
    if (state) values = array == StateArray::VARIABLES ? state->getVariableValues() : state->getMetaValues();
    if (!values) throw CannotEvaluateExpression(message, 0, -1);
    return values;
}

/// The tag of the array in the layout dump.
const char* printTag(StateArray array) { return array == StateArray::VARIABLES ? ":var:" : ":meta:"; }

// Works on the unsigned form so that bit 31 is handled like the others. The other 31 bits are
// kept: word 5 with mask 2 becomes 7 for a non-zero value, and with mask 4 becomes 1 for value 0.
void setBit(int32_t& word, uint32_t mask, int32_t value)
{
    uint32_t w = static_cast<uint32_t>(word);
    w = value != 0 ? (w | mask) : (w & ~mask);
    word = static_cast<int32_t>(w);
}

} // namespace

Variable::Variable(bool constantValued, int32_t initial, int32_t min, int32_t max, std::string name)
    : constantValued(constantValued), initial(initial), min(min), max(max), name(std::move(name))
{
}

int32_t Variable::getValue(PublicState*) const { return initial; }

bool Variable::setValue(PublicState*, int32_t) { throw Bug(NEVER_SET); }

bool Variable::increment(PublicState* state, int32_t delta)
{
    // Summed in 64 bits, since 2147483647 + 1 would overflow int32_t; here it gives 2147483648 and
    // is refused. A sum that fits must still pass the range test of the kind's own setValue.
    int64_t sum = static_cast<int64_t>(getValue(state)) + delta;
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    return setValue(state, static_cast<int32_t>(sum));
}

void Variable::print(std::ostream& out) const { out << index << ":unknown\n"; }

std::ostream& operator<<(std::ostream& out, const Variable& variable)
{
    variable.print(out);
    return out;
}

ArrayVariable::ArrayVariable(StateArray array, int32_t initial, int32_t min, int32_t max, std::string name,
                             int32_t arrayIndex)
    : Variable(false, initial, min, max, std::move(name)), array(array), arrayIndex(arrayIndex)
{
}

int32_t ArrayVariable::getValue(PublicState* state) const { return words(array, state, NO_STATE_READ)[arrayIndex]; }

bool ArrayVariable::setValue(PublicState* state, int32_t value)
{
    // Fetched before the range test, so a missing state throws even when the value would be
    // refused.
    int32_t* values = words(array, state, NO_STATE_WRITE);
    if (!inRange(value)) return false;
    values[arrayIndex] = value;
    return true;
}

// A state variable with index 7, range 0 to 5, initial value 2 and position 3, named n, prints as
// 7:var:0:5:2:3:n.
void ArrayVariable::print(std::ostream& out) const
{
    out << getIndex() << printTag(array) << getMin() << ':' << getMax() << ':' << getInitialValue() << ':'
        << arrayIndex << ':' << getNameRef();
}

// Only the low five bits of bit count: bit 37 gives the mask 1 << 5 = 32. The word is not derived
// from bit, so the caller must pass the matching wordIndex.
ArrayBitVariable::ArrayBitVariable(StateArray array, std::string name, int32_t bit, bool initialBit,
                                   int32_t wordIndex)
    : Variable(false, initialBit ? 1 : 0, 0, 1, std::move(name)), array(array),
      mask(1u << (static_cast<uint32_t>(bit) & 31)), wordIndex(wordIndex)
{
}

int32_t ArrayBitVariable::getValue(PublicState* state) const
{
    return (static_cast<uint32_t>(words(array, state, NO_STATE_READ)[wordIndex]) & mask) != 0 ? 1 : 0;
}

// There is no range test: writing 5 sets the bit, and it then reads as 1.
bool ArrayBitVariable::setValue(PublicState* state, int32_t value)
{
    setBit(words(array, state, NO_STATE_WRITE)[wordIndex], mask, value);
    return true;
}

void ArrayBitVariable::print(std::ostream& out) const
{
    out << getIndex() << printTag(array) << "0:1:" << getInitialValue() << ':' << wordIndex << ':' << getNameRef();
}

// Marked constant because reading answers the clock index, which is the same in every state.
// setValue does not consult the maximum given here.
ClockVariable::ClockVariable(std::string name, int32_t clockIndex)
    : Variable(true, 0, 0, 0x3fffffff, std::move(name)), clockIndex(clockIndex)
{
}

bool ClockVariable::setValue(PublicState* state, int32_t value)
{
    // Both value tests precede the state test, so a refused value answers false even without a
    // state.
    if (value < 0) return false;
    // Larger values cannot enter a zone: refusing them reports the assignment
    // as out of range instead of corrupting the bounds.
    if (!dbm_constant_in_range(value)) return false;
    if (!state) throw CannotEvaluateExpression(NO_STATE_WRITE, 0, -1);
    state->reset(static_cast<cindex_t>(clockIndex), value);
    return true;
}

void ClockVariable::print(std::ostream& out) const
{
    out << getIndex() << ":clock:" << clockIndex << ':' << getNameRef();
}

LocationVariable::LocationVariable(std::string name, int32_t processIndex, const Location* location)
    : Variable(false, 0, 0, 1, std::move(name)), processIndex(processIndex), location(location)
{
}

int32_t LocationVariable::getValue(PublicState* state) const
{
    if (!state) throw CannotEvaluateExpression(NO_STATE_READ, 0, -1);
    // Compares addresses, not contents: this relies on the location table never moving its
    // records.
    return state->getLocation(static_cast<uint32_t>(processIndex)) == location ? 1 : 0;
}

void LocationVariable::print(std::ostream& out) const
{
    // A location that is both urgent and committed is shown as urgent.
    const char* flags = location->isUrgent() ? "urgent" : location->isCommitted() ? "committed" : "";
    out << getIndex() << ":location:" << flags << ':' << getNameRef();
}

// The value serves as initial value, minimum and maximum; reading goes through the base getValue,
// which answers the initial value.
ConstantVariable::ConstantVariable(int32_t value) : Variable(true, value, value, value, std::string()) {}

void ConstantVariable::print(std::ostream& out) const { out << getIndex() << ":const:" << getInitialValue(); }

StaticVariable::StaticVariable(int32_t min, int32_t max, std::string name)
    : Variable(false, min, min, max, std::move(name)), value(min)
{
}

// The new value is seen through every state at once, and going back to an earlier state does not
// restore the old one.
bool StaticVariable::setValue(PublicState*, int32_t v)
{
    if (!inRange(v)) return false;
    value = v;
    return true;
}

void StaticVariable::print(std::ostream& out) const
{
    out << getIndex() << ":static:" << getMin() << ':' << getMax() << ':' << getNameRef();
}
