// Fuzz target of the textual model parser: the input is a whole model in the
// model language, read and type-checked in the new syntax and again in the
// old one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lang/read/model_loading.h"
#include "lang/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool newSyntax : {true, false}) {
        ORVA::TimedAutomataSystem model;
        ORVA::loadModelFromString(text.c_str(), &model, newSyntax);
    }
    return 0;
}
