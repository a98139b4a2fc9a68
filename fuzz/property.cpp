// Fuzz target of the property parser: the input is query text, read and
// type-checked against a small fixed model; a single query that reads
// cleanly is also checked, with a bounded search.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "base/exceptions.h"
#include "base/options_record.h"
#include "lang/read/model_loading.h"
#include "lang/system.h"
#include "model/errors.h"
#include "server/protocol.h"
#include "verifier/abstract_job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"

namespace {

// Names of every kind for the queries to use: clocks, bounded integers,
// an array, a record, a scalar set, channels, a meta variable, a function
// and two templates with committed and urgent locations; few states.
const char* const MODEL = R"(
const int N = 2;
typedef int[0,N-1] id_t;
typedef scalar[2] S;
clock x, y;
int[0,2] i;
bool b;
int a[3] = {1, 2, 3};
struct { int f; bool g; } s;
meta int m;
S who;
chan c;
urgent chan u;
broadcast chan bc;
int twice(int v) { return 2 * v; }
process P(const id_t id) {
  clock z;
  state idle, busy { z <= 4 }, done;
  commit done;
  init idle;
  trans idle -> busy { guard i < 2; sync c!; assign z = 0, i++; },
        busy -> done { guard z >= 1; assign s.f = twice(i) % 3; },
        done -> idle { assign i = 0; };
}
process Q() {
  state w, v;
  urgent v;
  init w;
  trans w -> v { sync c?; assign x = 0; },
        v -> w { guard x <= 2; sync bc!; assign b = !b; };
}
p0 = P(0); p1 = P(1);
system p0, p1, Q;
)";


struct Checker {
    ORVA::TimedAutomataSystem model;
    base::Pointer<ModelChecker> checker;
    Checker()
    {
        if (!ORVA::loadModelFromString(MODEL, &model, true))
            throw std::logic_error("the fuzz model does not load");
        checker = new ModelChecker(&model, base::OptionsRecord());
        if (model.hasErrors() || !checker->getSystem())
            throw std::logic_error("the fuzz model does not compile");
    }
};

// A job whose errors are faults of the query; the fuzzing limits cut its
// search short by itself.
class FuzzJob : public AbstractJob {
public:
    explicit FuzzJob(const PropInfo& property) : AbstractJob(property) {}
    void tick() override {}
    void reportError(const char* message) override { throw ProtocolError("%s", message); }
};

// Drops the checker a fault left in the middle of a search and builds a new one.
void rebuild(Checker& fixed)
{
    fixed.checker = nullptr;
    fixed.checker = new ModelChecker(&fixed.model, base::OptionsRecord());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Checker* fixed = new Checker;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ORVA::TimedAutomataSystem& model = fixed->model;
    bool broken = false;
    {
        base::Pointer<PropertyBuilder> builder = fixed->checker->createPropertyBuilder();
        builder->parse(text.c_str(), true);
        if (!model.hasErrors() && builder->getProperties().size() == 1) {
            // The faults the command loop answers with an error reply.
            try {
                base::Pointer<FuzzJob> job = new FuzzJob(builder->getProperties().front());
                fixed->checker->checkJob(job.get());
            } catch (const ProtocolError&) {
            } catch (const std::bad_alloc&) {
            } catch (const CannotEvaluateExpression&) {
                broken = true;
            } catch (const RuntimeException&) {
                broken = true;
            } catch (const RuntimeError&) {
            }
        }
    }
    if (broken)
        rebuild(*fixed);
    model.clearErrors();
    model.clearWarnings();
    return 0;
}
