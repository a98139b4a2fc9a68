#include "base/fuzzing.h"

namespace base {

bool fuzzing = false;

} // namespace base
