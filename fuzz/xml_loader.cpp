// Fuzz target of the XML model loader: the input is an XML document, read,
// type-checked and, when it reads cleanly, compiled the way newXMLSystem
// compiles it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/options_record.h"
#include "lang/read/model_loading.h"
#include "lang/system.h"
#include "verifier/model_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ORVA::TimedAutomataSystem model;
    ORVA::loadXMLModelFromBuffer(text.c_str(), &model, true);
    if (!model.hasErrors()) {
        base::Pointer<ModelChecker> checker = new ModelChecker(&model, base::OptionsRecord());
    }
    return 0;
}
