// Linked into every fuzz target: switches the engine to its fuzzing limits
// (base/fuzzing.h) before the first input, and an unexpected exception in the
// command loop to an abort that the fuzzer reports.
#include "base/fuzzing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    base::fuzzing = true;
    return 0;
}
