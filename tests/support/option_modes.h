// The option modes of the options record in test messages: each is printed
// by its name, so that a failed comparison says which mode it met. Tests
// name the modes through `using namespace optionmodes;`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "base/options_record.h"

namespace base {

namespace modetext {
/// "Type::NAME" where the mode has a name (names by number), else "Type(n)".
template <typename Mode, size_t N>
void print(const char* type, const char* const (&names)[N], Mode mode, std::ostream* out)
{
    const auto n = static_cast<int32_t>(mode);
    if (n >= 0 && size_t(n) < N)
        *out << type << "::" << names[n];
    else
        *out << type << "(" << n << ")";
}
}  // namespace modetext

inline void PrintTo(Representation mode, std::ostream* out)
{
    static const char* const names[] = {"ZONES", "COMPACT_ZONES", "BIT_STATE", "CONVEX_HULL"};
    modetext::print("Representation", names, mode, out);
}
inline void PrintTo(SearchOrder mode, std::ostream* out)
{
    static const char* const names[] = {"BREADTH_FIRST", "DEPTH_FIRST",         "RANDOM_DEPTH_FIRST",
                                        "BY_CRITERION",  "DEPTH_FIRST_BY_COST", "BY_DISTANCE"};
    modetext::print("SearchOrder", names, mode, out);
}
inline void PrintTo(TraceKind mode, std::ostream* out)
{
    static const char* const names[] = {"NONE", "SOME", "OPTIMAL"};
    modetext::print("TraceKind", names, mode, out);
}
inline void PrintTo(Optimality mode, std::ostream* out)
{
    static const char* const names[] = {"NONE", "FASTEST", "SLOWEST", "SHORTEST"};
    modetext::print("Optimality", names, mode, out);
}
inline void PrintTo(Reduction mode, std::ostream* out)
{
    static const char* const names[] = {"NONE", "CONSERVATIVE", "AGGRESSIVE"};
    modetext::print("Reduction", names, mode, out);
}
inline void PrintTo(Extrapolation mode, std::ostream* out)
{
    static const char* const names[] = {"AUTOMATIC", "NONE", "DIFFERENCE", "LOCAL", "LOWER_UPPER"};
    modetext::print("Extrapolation", names, mode, out);
}

}  // namespace base

namespace optionmodes {
using base::Extrapolation;
using base::Optimality;
using base::Reduction;
using base::Representation;
using base::SearchOrder;
using base::TraceKind;
}  // namespace optionmodes
