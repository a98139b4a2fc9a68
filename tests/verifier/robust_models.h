// Small models whose robust answers are derived by hand, shared by the
// robust tests.
#pragma once

#include <string>

namespace verifiertest {

/// Each loop through l0 resets one of y1, y2, y3 and needs the other two at
/// 0, so no time passes while they run and x <= 1 at c. Every loop, and
/// every pair of loops, bounds a clock it does not reset; only the three
/// taken in turn reset every clock they bound, and with drifting clocks x
/// then runs away from them: only a row of the three kept loops finds it.
inline const char* const THREE_LOOPS =
    "clock x, y1, y2, y3;\n"
    "process P() { state l0, a1, a2, a3, c { y1 <= 1 && y2 <= 1 && y3 <= 1 }; init l0;\n"
    "  trans l0 -> a1 { guard y2 <= 0 && y3 <= 0; assign y1 = 0; }, a1 -> c { },\n"
    "        l0 -> a2 { guard y1 <= 0 && y3 <= 0; assign y2 = 0; }, a2 -> c { },\n"
    "        l0 -> a3 { guard y1 <= 0 && y2 <= 0; assign y3 = 0; }, a3 -> c { },\n"
    "        c -> l0 { }; }\n"
    "system P;";

/// THREE_LOOPS with no loop resetting y3, which every loop bounds: no row of
/// them drifts, so x <= 1 at c, drift or not.
inline std::string threeLoopsWithoutReset()
{
    std::string model = THREE_LOOPS;
    model.replace(model.rfind("assign y3 = 0"), 13, "assign y1 = 0");
    return model;
}

}  // namespace verifiertest
