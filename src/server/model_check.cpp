#include "server/model_check.h"

#include "base/exceptions.h"
#include "model/errors.h"
#include "model/symbolic_state.h"
#include "server/job.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "server/symbolic_simulation.h"
#include "verifier/path.h"
#include "verifier/trace_store.h"

#include <cstdio>
#include <string>

namespace server {

namespace {

// Empties the model's error and warning lists however the command ends, so
// that the next query starts from a clean model.
struct ClearModelLists {
    ORVA::TimedAutomataSystem& model;
    ~ClearModelLists()
    {
        model.clearErrors();
        model.clearWarnings();
    }
};

bool hasTarget(int32_t kind)
{
    switch (kind) {
    case PROPERTY_AG:
    case PROPERTY_EF:
    case PROPERTY_EG:
    case PROPERTY_AF:
    case PROPERTY_AG_R:
    case PROPERTY_EF_R:
        return true;
    default:
        return false;
    }
}

// The trace part of the reply: the lengths, then every step's state (minimal
// zone form) with the edges that lead into it.
void writeTrace(ModelChecker& checker, Job& job)
{
    base::Pointer<Trace> first = job.getTrace();
    base::Pointer<Trace> second = job.getLoopTrace();
    if (!first && !second) {
        write("-1 0 \n");
        return;
    }
    base::Pointer<Trace> joined = !first ? second : !second ? first : concatenateTraces(first, second);
    System& system = getSystem();
    StateHolder initial(system.getInitialState());
    base::Pointer<Expression> target;
    if (hasTarget(job.getKind())) target = job.getCompiledExpression(0);
    base::Pointer<Path> last = checker.generatePath(initial.get(), joined, target);

    char lengths[64];
    snprintf(lengths, sizeof(lengths), "%d %d\n", joined->size(), second ? second->size() : 0);
    write(lengths);
    if (!last) throw ProtocolError("$Cannot_generate_trace");
    Path* step = last->linkForward();
    write(symbolicStateText(*step->getState(), true));
    for (step = step->getNext(); step != nullptr; step = step->getNext()) {
        write(edgeLine(step->getEdges().get()));
        write(symbolicStateText(*step->getState(), true));
    }
    write("\n.\n");
}

} // namespace

char verdictLetter(int code)
{
    switch (code) {
    case VERDICT_SATISFIED: return 'T';
    case VERDICT_NOT_SATISFIED: return 'F';
    case VERDICT_MAYBE_SATISFIED: return 'M';
    case VERDICT_MAYBE_NOT_SATISFIED: return 'N';
    case VERDICT_ERROR: return 'E';
    default: throw Bug("Internal error");
    }
}

void modelCheck()
{
    // The block is read first, so that without a model its lines are not
    // taken for commands.
    std::string text;
    bool received = readBlock(text);
    ModelChecker& checker = getModelChecker();
    if (!received) throw ProtocolError("Protocol violation when receiving property");
    refuseNul(text, "Protocol violation when receiving property");

    ORVA::TimedAutomataSystem& model = *state().loadedSystem;
    ClearModelLists clear{model};
    base::Pointer<PropertyBuilder> builder = checker.createPropertyBuilder();
    // Queries are read in the syntax of the model: only the new property
    // syntax has state-set queries.
    builder->parse(text.c_str(), !state().oldSyntax);
    if (model.hasErrors()) throw InputError(model.getErrors().front().message.c_str());
    if (builder->getProperties().size() != 1) throw ProtocolError("$Can_only_handle_one_property_at_a_time");

    base::Pointer<Job> job = new Job(builder->getProperties().front());
    const bool verbose = state().serverOptions.verbose;
    if (verbose) {
        job->refreshFigures();
        job->sendProgress();
    }
    try {
        checker.checkJob(job.get());
    } catch (const RuntimeException&) {
        // A search broken off by a fault of the model: rebuild the checker
        // for the next request rather than reuse what the search left.
        dropModelChecker();
        throw;
    }
    if (verbose) {
        job->refreshFigures();
        job->sendProgress();
    }

    char verdict[3] = {verdictLetter(job->getResult()), '\n', '\0'};
    write("ok\n");
    write(verdict);
    sendString(checker.getResultText());
    writeTrace(checker, *job);
    if (SSQLJob* query = job->getSSQLJob()) {
        std::string values;
        for (int32_t i = 0; i < query->getResultCount(); ++i) values += std::to_string(query->getResult(i)) + " ";
        values += "\n.\n";
        write(values);
    }
}

} // namespace server
