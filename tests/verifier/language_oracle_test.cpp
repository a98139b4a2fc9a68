// Verdicts over the whole model language against the reference explorer
// (tests/reference): random models with their queries, each answered under
// a rotating share of the option settings (every setting in the long run),
// each answer compared with the explorer's exact one as far as the setting
// may approximate, every returned trace replayed step by step, and the
// values of sup: queries compared. Models that give a clock a clock's value
// must be refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "checker_fixture.h"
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

/// What one run of the test met.
struct Figures {
    int models = 0, faulty = 0, undecidedModels = 0;
    int queries = 0, undecidedQueries = 0;
    int settings = 0, checks = 0, cut = 0, refused = 0, beyond = 0;

    std::string text() const
    {
        return std::to_string(models) + " models (" + std::to_string(refused) + " more refused, " +
               std::to_string(faulty) + " faulty, " + std::to_string(undecidedModels) + " undecided), " +
               std::to_string(queries) + " queries (" +
               std::to_string(undecidedQueries) + " undecided), " + std::to_string(settings) + " model settings, " +
               std::to_string(checks) + " checks (" + std::to_string(cut) + " cut without extrapolation, " +
               std::to_string(beyond) + " of suprema beyond the largest constant)";
    }
};

/// The failures the running test has recorded so far.
int failuresSoFar()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

/// Checks every query of one model under the settings against the explorer,
/// up to the first setting that fails.
void checkModel(const reference::RandomModel& model, const std::vector<Setting>& settings, Figures& figures)
{
    const int failures = failuresSoFar();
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
    figures.queries += int(texts.size());
    for (const reference::Answer& a : explorer->answers())
        figures.undecidedQueries += a.undecided.empty() ? 0 : 1;

    const int64_t budget = BUDGET + BUDGET_PER_STATE * int64_t(explorer->states());
    Checker c(model.text);
    ASSERT_FALSE(c.model->hasErrors()) << model.text << c.model.errors();
    const CycleTestCredit usual = cycleTestCredit;
    for (const Setting& setting : settings) {
        ++figures.settings;
        const CycleCreditScope scope(setting.noCycleCredit() ? CycleTestCredit{0, 0} : usual);
        c.setOptions(setting.options());
        for (size_t k = 0; k < texts.size(); ++k) {
            const reference::Answer& exact = explorer->answers()[k];
            const std::string& query = texts[k];
            const bool deadlock = query.find("deadlock") != std::string::npos;
            // A supremum the explorer leaves open once a clock passes its
            // largest constant must end all the same, above that constant:
            // beyond symmetry reduction and clock elements written at
            // variable indices, where it may not end.
            const bool beyond = exact.undecided.find(" above the largest constant") != std::string::npos &&
                                startsWith(query, "sup") && !model.scalarSets && !model.clockArray;
            if (!exact.undecided.empty() && !(deadlock && model.priorities) && !beyond)
                continue;
            ++figures.checks;
            figures.beyond += beyond ? 1 : 0;
            const Checker::Outcome out =
                c.check(query, setting.extrapolation == 1 ? UNEXTRAPOLATED_BUDGET : budget);
            std::string where = model.text + "\n" + query + " under " + setting.text() + "; reference " +
                                (exact.undecided.empty() ? exact.verdict : "undecided");
            for (const std::string& line : exact.suprema)
                where += " [" + line + "]";
            if (!exact.witness.empty())
                where += "; witness " + exact.witness;
            if (deadlock && model.priorities) {
                EXPECT_EQ(PRIORITY_DEADLOCK, out.verdict) << where;
                continue;
            }
            if (out.verdict == "cut") {
                EXPECT_EQ(1, setting.extrapolation) << "the search did not end: " << where;
                ++figures.cut;
                continue;
            }
            const ModelFacts facts{model.differences || model.queries[k].differences, model.nonZeroClockAssignment};
            const Judgement j = judge(c, setting, query, exact.verdict, out, where, facts);
            if (beyond && j.allowed && (out.verdict == "T" || out.verdict == "M") && setting.representation != 2) {
                EXPECT_EQ("", compareBeyond(c.checker->getResultText(), exact.undecided, explorer->largestConstant()))
                    << where;
            }
            if (!exact.suprema.empty() && j.allowed && (out.verdict == "T" || out.verdict == "M")) {
                const int direction = out.verdict == "M" ? 1 : setting.representation == 2 ? -1 : 0;
                EXPECT_EQ("", compareSuprema(c.checker->getResultText(), exact.suprema, direction)) << where;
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
        std::vector<Setting> settings;
        for (size_t s = size_t(m % share); s < all.size(); s += size_t(share))
            settings.push_back(all[s]);
        checkModel(reference::randomModel(seed), settings, figures);
    }
    std::cout << "shard " << GetParam() << ": " << figures.text() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, LanguageOracle, ::testing::Range(0, SHARDS));

} // namespace
} // namespace verifiertest
