// Verdicts over the whole model language against the reference explorer
// (tests/reference): random models with their queries, each answered under
// a rotating share of the option settings (every setting in the long run),
// each answer compared with the explorer's exact one as far as the setting
// may approximate, every returned trace replayed step by step, every
// liveness witness followed on the explorer's regions, and the values of
// sup: queries compared (one the explorer leaves open above its largest
// constant must end above it); robust twins of the reachability and
// invariance queries are answered as drift allows. Models that give a clock
// a clock's value must be refused, models with priorities their liveness,
// robust and deadlock queries. Each shard must compare most of what it
// draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "checker_fixture.h"
#include "reference_witness.h"
#include "reference/explorer.h"
#include "reference/random_network.h"

namespace verifiertest {
namespace {

/// The steps a search may take before it is cut. A search without
/// extrapolation need not end, and its cost grows faster than its steps: it
/// may be cut early. Every other search must end within a budget far above
/// the explorer's count of states (no search takes more than twice as many).
constexpr int64_t UNEXTRAPOLATED_BUDGET = 500;
constexpr int64_t BUDGET = 5000;
constexpr int64_t BUDGET_PER_STATE = 20;
/// A robust search follows loops again to test them for drift, and each
/// step of such a test counts: most take up to about 60 steps per state of
/// the explorer, a few many more. One cut under a setting that extrapolates
/// is not asked again of the model.
constexpr int64_t ROBUST_BUDGET_PER_STATE = 100;
/// A robust search costs several plain ones: the first two reachability and
/// invariance queries of a model get a robust twin, asked under every other
/// setting of the model's share.
constexpr int ROBUST_TWINS = 2;
constexpr size_t ROBUST_SETTING_SHARE = 2;

const char* const PRIORITY_DEADLOCK = "$Cannot_handle_deadlock_predicate_for_models_with_priorities";

/// One supremum line, "e <= 3", "e < 3" or "e -> inf", as a value that
/// orders them: twice the bound, plus one when it is attained; inf largest.
int64_t supremumOrder(const std::string& line)
{
    if (line.size() >= 6 && line.compare(line.size() - 6, 6, "-> inf") == 0)
        return INT64_MAX;
    const size_t at = line.rfind(' ');
    const int64_t value = std::stoll(line.substr(at + 1));
    const bool attained = line.compare(at - 2, 2, "<=") == 0;
    return 2 * value + (attained ? 1 : 0);
}

/// Compares the engine's sup: text with the explorer's lines; direction 0
/// asks for equal suprema, +1 lets the engine's be larger, -1 smaller.
std::string compareSuprema(const std::string& text, const std::vector<std::string>& exact, int direction)
{
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    if (line != "sup:")
        return "no sup: text but " + text;
    for (const std::string& expected : exact) {
        if (!std::getline(in, line))
            return "no line for " + expected;
        const int64_t a = supremumOrder(line);
        const int64_t b = supremumOrder(expected);
        if ((direction == 0 && a != b) || (direction > 0 && a < b) || (direction < 0 && a > b))
            return "answered " + line + ", expected " + expected;
    }
    return "";
}

/// Where the engine's sup: text does not put the expression the explorer
/// found above the largest constant (in its reason) above that constant.
std::string compareBeyond(const std::string& text, const std::string& reason, int32_t largest)
{
    const std::string from = "the supremum of ", to = " above the largest constant";
    const std::string expression = reason.substr(from.size(), reason.size() - from.size() - to.size());
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(expression + " ", 0) == 0)
            return supremumOrder(line) > 2 * int64_t(largest) + 1
                       ? ""
                       : "answered " + line + ", though the values pass " + std::to_string(largest);
    return "no line for " + expression + " in " + text;
}

/// The kinds of query counted apart.
enum Kind { REACHABILITY, DEADLOCK, SUPREMUM, ALWAYS, EVENTUALLY, LEADS_TO, ROBUST, KINDS };
const char* const KIND_NAMES[KINDS] = {"reachability", "deadlock", "sup", "E[]", "A<>", "-->", "robust"};

Kind kindOf(const std::string& query)
{
    if (startsWith(query, "sup"))
        return SUPREMUM;
    if (startsWith(query, "E<>*") || startsWith(query, "A[]*"))
        return ROBUST;
    if (startsWith(query, "E[]"))
        return ALWAYS;
    if (startsWith(query, "A<>"))
        return EVENTUALLY;
    if (query.find("-->") != std::string::npos)
        return LEADS_TO;
    return query.find("deadlock") != std::string::npos ? DEADLOCK : REACHABILITY;
}

const char* const PRIORITY_LIVENESS = "$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities";

/// What one run of the test met.
struct Figures {
    int drawn = 0, models = 0, faulty = 0, undecidedModels = 0, refused = 0;
    int queries[KINDS] = {}, decided[KINDS] = {}, holding[KINDS] = {};
    int settings = 0, checks = 0, cut = 0, robustChecks = 0, robustCut = 0, traces = 0, witnesses = 0;
    int undecidedWitnesses = 0, robustMissed = 0, beyond = 0;

    std::string text() const
    {
        std::string kinds;
        for (int k = 0; k < KINDS; ++k)
            kinds += std::string(k ? ", " : "") + KIND_NAMES[k] + " " + std::to_string(decided[k]) + "/" +
                     std::to_string(queries[k]) + " (" + std::to_string(holding[k]) + " T)";
        return std::to_string(models) + " of " + std::to_string(drawn) + " models (" + std::to_string(refused) +
               " more refused, " + std::to_string(faulty) + " faulty, " + std::to_string(undecidedModels) +
               " undecided), queries decided: " + kinds + "; " + std::to_string(settings) + " model settings, " +
               std::to_string(checks) + " checks (" + std::to_string(beyond) +
               " of suprema beyond the largest constant, " + std::to_string(cut) + " cut without extrapolation; " +
               std::to_string(robustChecks) + " robust ones, " + std::to_string(robustCut) + " of them cut), " +
               std::to_string(traces) + " traces replayed, " + std::to_string(witnesses) +
               " liveness witnesses followed on the regions (" + std::to_string(undecidedWitnesses) +
               " more undecided), " + std::to_string(robustMissed) +
               " robust answers of exact stores that may have missed a goal";
    }
};

/// The least shares of a shard's draws that it must compare: of the models
/// (those the reader must refuse count), of the queries of each kind, of the
/// checks (plain ones are cut only without extrapolation), of the robust
/// checks, and of the liveness witnesses; each a little below the least a
/// shard meets. A shard replays at least one trace and follows at least one
/// liveness witness.
struct Floor {
    double models = 0.9;
    double queries[KINDS] = {0.9, 0.9, 0.4, 0.9, 0.9, 0.9, 0.9};
    double checks = 0.9;
    double robustChecks = 0.8;
    double witnesses = 0.9;
};

/// Where the figures of a shard fall below the floor, or "" when they do not.
std::string belowFloor(const Figures& f, const Floor& floor = {})
{
    std::string faults;
    auto least = [&](const char* what, int compared, int drawn, double share) {
        if (drawn > 0 && compared < share * drawn)
            faults += std::string(what) + ": " + std::to_string(compared) + " of " + std::to_string(drawn) +
                      " compared, below " + std::to_string(share) + "; ";
    };
    least("models", f.models + f.refused, f.drawn, floor.models);
    for (int k = 0; k < KINDS; ++k)
        least(KIND_NAMES[k], f.decided[k], f.queries[k], floor.queries[k]);
    least("checks", f.checks - f.cut - f.robustCut, f.checks, floor.checks);
    least("robust checks", f.robustChecks - f.robustCut, f.robustChecks, floor.robustChecks);
    least("liveness witnesses", f.witnesses, f.witnesses + f.undecidedWitnesses, floor.witnesses);
    if (f.drawn > 0 && f.traces == 0)
        faults += "no trace replayed; ";
    if (f.drawn > 0 && f.witnesses == 0)
        faults += "no liveness witness followed; ";
    return faults;
}

/// The failures the running test has recorded so far.
int failuresSoFar()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

/// The robust twin of a plain reachability or invariance query.
std::string robustTwin(const std::string& plain)
{
    return plain.substr(0, 3) + "*" + plain.substr(3);
}

/// The answers a setting may give to the robust twin of a plain query whose
/// exact answer is given. Drift only adds runs: where the plain search finds
/// a goal (for A[]: a counterexample) the robust one finds it too, or says
/// it may have missed it where it left loops untested; where the plain one
/// finds none the robust one may. (Every random model has clocks; without
/// them the discrete oracle asks for the plain answers.)
std::vector<std::string> robustAnswers(const std::string& robust, const std::string& plain, const Setting& setting,
                                       const ModelFacts& facts)
{
    if (const char* refusal = expectedRefusal(robust, setting, facts))
        return {refusal};
    const bool universal = startsWith(robust, "A");
    const std::string goal = universal ? "F" : "T";
    const std::string none = universal ? "T" : "F";
    auto allowed = [&](const std::string& exact) {
        return allowedAnswers(robust, exact, setting.representation, setting.extrapolation, facts);
    };
    std::vector<std::string> answers = allowed(goal);
    answers.push_back(universal ? "M" : "N");
    if (plain != goal)
        for (const std::string& a : allowed(none))
            answers.push_back(a);
    return answers;
}

/// Checks every query of one model under the settings against the explorer,
/// and the robust twins of its reachability and invariance queries against
/// their plain answers, up to the first setting that fails.
void checkModel(const reference::RandomModel& model, const std::vector<Setting>& settings, Figures& figures)
{
    const int failures = failuresSoFar();
    ++figures.drawn;
    if (model.clockCopy) {
        const modeltext::Model refused = modeltext::read(model.text);
        EXPECT_NE(std::string::npos, refused.errors().find("$Clocks_can_only_be_assigned_integer_values"))
            << model.text << refused.errors();
        ++figures.refused;
        return;
    }
    std::vector<std::string> texts;
    for (const reference::RandomQuery& q : model.queries)
        texts.push_back(q.text);
    std::unique_ptr<reference::Explorer> explorer;
    try {
        explorer = std::make_unique<reference::Explorer>(model.text, texts);
    } catch (const reference::ModelFault&) {
        ++figures.faulty;
        return;
    } catch (const reference::Undecided&) {
        ++figures.undecidedModels;
        return;
    }
    ++figures.models;
    // The first plain reachability and invariance queries have a robust
    // twin, answered after them where the setting asks robust twins.
    struct Asked {
        std::string text;
        size_t plain; // the query whose answer decides it
        Kind kind;
        bool cut = false; // a robust search that did not end within its budget, not asked again
    };
    std::vector<Asked> asked;
    const int robustBefore = figures.queries[ROBUST];
    for (size_t k = 0; k < texts.size(); ++k) {
        const Kind kind = kindOf(texts[k]);
        const bool decided = explorer->answers()[k].undecided.empty();
        ++figures.queries[kind];
        figures.decided[kind] += decided ? 1 : 0;
        figures.holding[kind] += explorer->answers()[k].verdict == "T" ? 1 : 0;
        asked.push_back({texts[k], k, kind});
        if (kind == REACHABILITY && figures.queries[ROBUST] - robustBefore < ROBUST_TWINS) {
            ++figures.queries[ROBUST];
            figures.decided[ROBUST] += decided ? 1 : 0;
            figures.holding[ROBUST] += explorer->answers()[k].verdict == "T" ? 1 : 0;
            asked.push_back({robustTwin(texts[k]), k, ROBUST});
        }
    }

    const int64_t budget = BUDGET + BUDGET_PER_STATE * int64_t(explorer->states());
    const int64_t robustBudget = BUDGET + ROBUST_BUDGET_PER_STATE * int64_t(explorer->states());
    Checker c(model.text);
    ASSERT_FALSE(c.model->hasErrors()) << model.text << c.model.errors();
    const CycleTestCredit usual = cycleTestCredit;
    for (size_t s = 0; s < settings.size(); ++s) {
        const Setting& setting = settings[s];
        const bool robustSetting = (s + size_t(figures.models)) % ROBUST_SETTING_SHARE == 0;
        ++figures.settings;
        const CycleCreditScope scope(setting.noCycleCredit() ? CycleTestCredit{0, 0} : usual);
        c.setOptions(setting.options());
        for (Asked& q : asked) {
            const reference::Answer& exact = explorer->answers()[q.plain];
            const std::string& query = q.text;
            const bool liveness = q.kind == ALWAYS || q.kind == EVENTUALLY || q.kind == LEADS_TO;
            const bool refused = model.priorities && (liveness || q.kind == ROBUST || q.kind == DEADLOCK);
            // A supremum the explorer leaves open once a clock passes its
            // largest constant must end all the same, above that constant:
            // beyond symmetry reduction and clock elements written at
            // variable indices, where it may not end.
            const bool beyond = exact.undecided.find(" above the largest constant") != std::string::npos &&
                                q.kind == SUPREMUM && !model.scalarSets && !model.clockArray;
            if ((!exact.undecided.empty() && !refused && !beyond) || (q.kind == ROBUST && !robustSetting))
                continue;
            ++figures.checks;
            figures.beyond += beyond ? 1 : 0;
            figures.robustChecks += q.kind == ROBUST ? 1 : 0;
            if (q.cut) {
                ++figures.robustCut;
                continue;
            }
            const int64_t steps = setting.extrapolation == Extrapolation::NONE ? UNEXTRAPOLATED_BUDGET
                                  : q.kind == ROBUST                          ? robustBudget
                                                                              : budget;
            const Checker::Outcome out = c.check(query, steps);
            std::string where = model.text + "\n" + query + " under " + setting.text() + "; reference " +
                                (exact.undecided.empty() ? exact.verdict : "undecided") +
                                (q.kind == ROBUST ? " for " + texts[q.plain] : "");
            for (const std::string& line : exact.suprema)
                where += " [" + line + "]";
            if (!exact.witness.empty())
                where += "; witness " + exact.witness;
            if (refused) {
                EXPECT_EQ(q.kind == DEADLOCK ? PRIORITY_DEADLOCK : PRIORITY_LIVENESS, out.verdict) << where;
                continue;
            }
            if (out.verdict == "cut" && q.kind == ROBUST) {
                // Without extrapolation any search may be cut early: the
                // twin is still asked under the settings that extrapolate.
                q.cut = setting.extrapolation != Extrapolation::NONE;
                ++figures.robustCut;
                continue;
            }
            if (out.verdict == "cut") {
                EXPECT_EQ(Extrapolation::NONE, setting.extrapolation) << "the search did not end: " << where;
                ++figures.cut;
                continue;
            }
            const ModelFacts facts{model.differences || model.queries[q.plain].differences,
                                   model.nonZeroClockAssignment};
            if (q.kind == ROBUST) {
                const std::vector<std::string> answers = robustAnswers(query, exact.verdict, setting, facts);
                EXPECT_NE(answers.end(), std::find(answers.begin(), answers.end(), out.verdict))
                    << where << ": answered " << out.verdict << ", expected " << answers.front();
                const bool exactStore = setting.representation == Representation::ZONES ||
                                        setting.representation == Representation::COMPACT_ZONES;
                figures.robustMissed += exactStore && out.verdict == (startsWith(query, "A") ? "M" : "N") ? 1 : 0;
                // A robust trace may pass zones that only drift reaches: it is not replayed.
                continue;
            }
            const Judgement j = judge(c, setting, query, exact.verdict, out, where, facts);
            figures.traces += j.replayed ? 1 : 0;
            if (beyond && j.allowed && (out.verdict == "T" || out.verdict == "M") &&
                setting.representation != Representation::BIT_STATE) {
                EXPECT_EQ("", compareBeyond(c.checker->getResultText(), exact.undecided, explorer->largestConstant()))
                    << where;
            }
            if (!exact.suprema.empty() && j.allowed && (out.verdict == "T" || out.verdict == "M")) {
                const int direction = out.verdict == "M" ? 1 : setting.representation == Representation::BIT_STATE ? -1 : 0;
                EXPECT_EQ("", compareSuprema(c.checker->getResultText(), exact.suprema, direction)) << where;
            }
            if (liveness && j.replayed) {
                bool undecided = false;
                EXPECT_EQ("", witnessFault(*explorer, q.plain, *out.job, undecided)) << where;
                figures.witnesses += undecided ? 0 : 1;
                figures.undecidedWitnesses += undecided ? 1 : 0;
            }
        }
        if (failuresSoFar() > failures)
            return;
    }
}

/// The models are dealt out to this many tests, so that a parallel run of
/// the suite spreads them and no one test holds it up for long.
constexpr int SHARDS = 12;

class LanguageOracle : public ::testing::TestWithParam<int> {};

TEST_P(LanguageOracle, EverySettingAnswersAsTheReferenceAndTracesReplay)
{
    // The number of models and the share of the settings each is checked
    // under (every n-th, rotating with the model): VELTAR_LANGUAGE_MODELS
    // and VELTAR_LANGUAGE_SETTING_SHARE set them for a longer run (share 1:
    // every setting), and VELTAR_LANGUAGE_SEED picks the model of one seed.
    const int models = fromEnvironment("VELTAR_LANGUAGE_MODELS", 160);
    const int share = fromEnvironment("VELTAR_LANGUAGE_SETTING_SHARE", 16);
    const int only = fromEnvironment("VELTAR_LANGUAGE_SEED", 0);
    const std::vector<Setting> all = everySetting();
    Figures figures;
    for (int m = GetParam(); m < models; m += SHARDS) {
        const uint32_t seed = uint32_t(m) + 1;
        if (only != 0 && seed != uint32_t(only))
            continue;
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The share starts one further along with each model of the shard:
        // were it to start at m % share alone, the models of a shard would
        // all meet the same trace option.
        std::vector<Setting> settings;
        for (size_t s = size_t((m + m / SHARDS) % share); s < all.size(); s += size_t(share))
            settings.push_back(all[s]);
        checkModel(reference::randomModel(seed), settings, figures);
    }
    std::cout << "shard " << GetParam() << ": " << figures.text() << "\n";
    // A fault that left queries undecided, models refused or searches cut
    // would otherwise pass unseen.
    if (only == 0) {
        EXPECT_EQ("", belowFloor(figures)) << figures.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, LanguageOracle, ::testing::Range(0, SHARDS));

} // namespace
} // namespace verifiertest
