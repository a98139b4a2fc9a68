// Test models written as text: a model in the textual syntax (or an XML
// document) read through the loading entry points, which type-check it when
// it read without errors. Header only, so any test target that links the
// readers can use it.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lang/read/model_loading.h"
#include "lang/system.h"

namespace modeltext {

/// A read and (when clean) checked model with the text it came from.
struct Model {
    std::string source;
    std::unique_ptr<ORVA::TimedAutomataSystem> system = std::make_unique<ORVA::TimedAutomataSystem>();

    /// Whether reading and checking recorded no error.
    bool ok() const { return !system->hasErrors(); }

    /// The errors, one line each as the model library writes them.
    std::string errors() const
    {
        std::ostringstream out;
        for (const ORVA::error_t& e : system->getErrors())
            out << e << "\n";
        return out.str();
    }

    /// The source text of a span of a textual model, located through the
    /// line table; empty for no span.
    std::string spanText(int32_t start, int32_t end) const
    {
        if (end < start || system->getPositions().lines().empty())
            return "";
        const ORVA::Positions::line_t& line = system->findPosition(static_cast<uint32_t>(start));
        int64_t offset = int64_t(start) - line.position + line.offset;
        int64_t length = int64_t(end) - start;
        if (offset < 0 || offset + length > int64_t(source.size()))
            return "<outside>";
        return source.substr(size_t(offset), size_t(length));
    }

    ORVA::TimedAutomataSystem& operator*() const { return *system; }
    ORVA::TimedAutomataSystem* operator->() const { return system.get(); }
    ORVA::TimedAutomataSystem* get() const { return system.get(); }
};

/// Reads a textual model (new syntax unless told otherwise) and type-checks it.
inline Model read(std::string text, bool newSyntax = true)
{
    Model model;
    model.source = std::move(text);
    ORVA::loadModelFromString(model.source.c_str(), model.system.get(), newSyntax);
    return model;
}

/// Reads an XML model document and type-checks it; a document that cannot be
/// read is one error of the model.
inline Model readXML(std::string xml, bool newSyntax = true)
{
    Model model;
    model.source = std::move(xml);
    ORVA::loadXMLModelFromBuffer(model.source.c_str(), model.system.get(), newSyntax);
    return model;
}

/// The contents of a file; empty when it cannot be read.
inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// The example models of the source tree (examples/*.xml), by file name.
inline std::vector<std::string> exampleModels()
{
    return {"bus_protocol.xml", "fischer.xml", "scheduler.xml", "train_gate.xml"};
}

#ifndef VELTAR_SOURCE_ROOT
#error "test targets define VELTAR_SOURCE_ROOT, the source tree's path"
#endif

/// The path of a file of the source tree, whatever the working folder.
inline std::string sourcePath(const std::string& relative)
{
    return std::string(VELTAR_SOURCE_ROOT) + "/" + relative;
}

} // namespace modeltext
