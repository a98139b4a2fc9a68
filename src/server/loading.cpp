#include "server/loading.h"

#include "base/exceptions.h"
#include "lang/read/model_loading.h"
#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "server/symbolic_simulation.h"

#include <cstdio>
#include <memory>
#include <string>

namespace server {

namespace {

void writeNumbers(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    char line[64];
    snprintf(line, sizeof(line), "%u %u %u %u\n", a, b, c, d);
    write(line);
}

// At most this many error and warning entries go into one reply; when the
// model has more, the last entry says how many are not shown.
constexpr size_t REPLY_ENTRIES = 1000;

// The errors (when asked for), then the warnings, within REPLY_ENTRIES.
void writeEntries(const ORVA::TimedAutomataSystem& model, bool withErrors)
{
    const size_t errors = withErrors ? model.getErrorCount() : 0;
    const size_t total = errors + model.getWarningCount();
    const size_t room = total > REPLY_ENTRIES ? REPLY_ENTRIES - 1 : total;
    size_t written = 0;
    if (withErrors) {
        for (const ORVA::error_t& e : model.getErrors()) {
            if (written == room) break;
            writeErrorEntry("error", e);
            ++written;
        }
    }
    for (const ORVA::error_t& e : model.getWarnings()) {
        if (written == room) break;
        writeErrorEntry("warning", e);
        ++written;
    }
    if (written < total) {
        write(written < errors ? "error\n" : "warning\n");
        sendString("/nta");
        writeNumbers(0, 0, 0, 0);
        sendString("$Too_many_errors_and_warnings._" + std::to_string(total - written) + "_more_are_not_shown.");
    }
}

// Refusal form: the errors, the warnings, then status 0.
void writeRefusal(const ORVA::TimedAutomataSystem& model)
{
    write("ok\n");
    writeEntries(model, true);
    write(".\n0\n");
}

// The one entry of a model whose initial state is not defined.
void writeUndefinedInitialState(const char* message)
{
    write("ok\nerror\n");
    sendString("/nta");
    writeNumbers(0, 0, 0, 0);
    sendString(message);
    write(".\n0\n");
}

// A fault found in the model after it was read: an error of the model at
// the fault's place (at /nta when no line holds it), or the no-place form
// when the model recorded no line at all.
void refuseLoadedModel(int32_t start, int32_t end, const char* message)
{
    ORVA::TimedAutomataSystem& model = *state().loadedSystem;
    if (model.getPositions().lines().empty()) {
        writeUndefinedInitialState(message);
    } else {
        model.addError(start, end, message);
        writeRefusal(model);
    }
}

// Names of the variables of the indices, each followed by a blank, then "\n.\n".
void writeNames(const System& system, const std::vector<uint32_t>& first, const std::vector<uint32_t>& second,
                bool (*skip)(const std::string&))
{
    std::string line;
    for (uint32_t index : first) {
        line += system.getVariable(index)->getName();
        line += ' ';
    }
    for (uint32_t index : second) {
        std::string name = system.getVariable(index)->getName();
        if (skip(name)) continue;
        line += name;
        line += ' ';
    }
    line += "\n.\n";
    write(line);
}

void writeDescription(const ORVA::TimedAutomataSystem& model, const System& system, int version)
{
    write("ok\n");
    writeEntries(model, false);
    write(".\n1\n");
    writeNames(system, system.getStateVariables(), system.getMetaVariables(), isHidden);
    writeNames(system, {}, system.getClocks(), isHidden);
    for (const base::Pointer<Process>& process : system.getProcesses()) {
        write(process->getName() + "\n");
        write(process->getTemplateName() + "\n");
        for (const auto& [parameter, argument] : process->getParameters()) {
            write(parameter + "\n");
            sendString(argument);
        }
        write(".\n");
        if (version == 3) {
            std::string line;
            for (const base::Pointer<Edge>& edge : process->getEdgesConst()) {
                line += std::to_string(edge->getTemplateEdge());
                line += ' ';
            }
            line += ".\n";
            write(line);
        }
    }
    write(".\n");
}

} // namespace

void writeErrorEntry(const char* kind, const ORVA::error_t& entry)
{
    write(kind);
    write("\n");
    if (!entry.isPlaced()) {
        // No line holds the span: the whole document, as for an undefined initial state.
        sendString("/nta");
        writeNumbers(0, 0, 0, 0);
        sendString(entry.message);
        return;
    }
    sendString(entry.start.path);
    // Columns count from 1.
    uint32_t startColumn = static_cast<uint32_t>(entry.position.start) - entry.start.position + 1;
    uint32_t endColumn = static_cast<uint32_t>(entry.position.end) - entry.end.position + 1;
    writeNumbers(entry.start.line, startColumn, entry.end.line, endColumn);
    sendString(entry.message);
}

void loadSystem(int version)
{
    ServerState& s = state();
    dropModelChecker();
    std::string text;
    if (!readBlock(text)) throw ProtocolError("Protocol violation when receiving system");
    refuseNul(text, "Protocol violation when receiving system");

    auto model = std::make_unique<ORVA::TimedAutomataSystem>();
    ORVA::loadXMLModelFromBuffer(text.c_str(), model.get(), !s.oldSyntax);
    if (model->hasErrors()) {
        writeRefusal(*model);
        return;
    }
    s.loadedSystem = std::move(model);

    // From here on a refused model leaves nothing loaded.
    try {
        ModelChecker& checker = getModelChecker();
        if (s.loadedSystem->hasErrors() || !checker.getSystem()) {
            writeRefusal(*s.loadedSystem);
            releaseModel();
            return;
        }
        System& system = *checker.getSystem();
        SymbolicState::release(system.getInitialState());
        writeDescription(*s.loadedSystem, system, version);
    } catch (const InitialStateUndefinedException&) {
        writeUndefinedInitialState("$The_initial_state_is_undefined");
        releaseModel();
    } catch (const CannotEvaluateExpression& e) {
        // An initial value or invariant that cannot be evaluated.
        refuseLoadedModel(e.getPosition().start, e.getPosition().end, e.what());
        releaseModel();
    } catch (const RuntimeError& e) {
        // A limit of the runtime model, such as the number of locations.
        refuseLoadedModel(0, -1, e.what());
        releaseModel();
    } catch (const RuntimeException& e) {
        refuseLoadedModel(0, -1, e.what());
        releaseModel();
    }
}

void newXMLSystem2()
{
    loadSystem(2);
}

void newXMLSystem3()
{
    loadSystem(3);
}

} // namespace server
