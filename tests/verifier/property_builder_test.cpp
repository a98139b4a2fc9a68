// Query text read into property records: kinds, lines, refusals and
// state-set queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_text.h"
#include "verifier/property_builder.h"

namespace {

// Reads query text against a small model and compares two results: the error messages collected in
// the model and the property records kept by the builder. A Parsed object does both steps in its
// constructor, so a test only states its model and query and then inspects the outcome. Errors
// gather in the model across parses, while the builder's record list begins anew with each parse,
// which matters to the tests that parse twice with one builder.
const char* const MODEL =
    "clock x; int i; chan c;\n"
    "process P() { state s, t; init s; trans s -> t { sync c!; }; }\n"
    "process Q() { state u; init u; trans u -> u { sync c?; }; }\n"
    "system P, Q;";

/// The messages of the model's errors.
std::vector<std::string> messages(const ORVA::TimedAutomataSystem& model)
{
    std::vector<std::string> out;
    for (const ORVA::error_t& e : model.getErrors())
        out.push_back(e.message);
    return out;
}

using Texts = std::vector<std::string>;

// The model is declared before the builder because the builder is constructed on it: members are
// initialised in this order and destroyed in reverse.
struct Parsed {
    modeltext::Model model;
    base::Pointer<PropertyBuilder> builder;

    Parsed(const char* modelText, const std::string& queries) : model(modeltext::read(modelText))
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a bad
        // model is reported here and the query is still parsed.
        EXPECT_TRUE(model.ok()) << model.errors();
        builder = new PropertyBuilder(model.get());
        builder->parse(queries.c_str(), true);
    }
    // Holds one entry per record in list order, so comparing it with a one-element vector also
    // checks that the query gave exactly one record.
    std::vector<int32_t> kinds() const
    {
        std::vector<int32_t> out;
        for (const PropInfo& p : builder->getProperties())
            out.push_back(p.kind);
        return out;
    }
};

TEST(PropertyBuilder, GivesEachQueryFormItsKind)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"A[] i < 3", 0},      {"E<> P.t", 1},         {"E[] x < 4", 2},
        {"A<> P.t", 3},        {"P.s --> P.t", 4},     {"A[]* i < 3", 5},
        {"E<>* P.t", 6},       {"sup: x, i", 28},      {"E<> deadlock", 1},
        {"A[] not deadlock", 0},
    };
    for (const auto& [text, kind] : cases) {
        Parsed p(MODEL, text);
        EXPECT_EQ(Texts{}, messages(*p.model)) << text;
        EXPECT_EQ((std::vector<int32_t>{kind}), p.kinds()) << text;
    }
}

TEST(PropertyBuilder, RefusesWhatTheCheckersCannotHandle)
{
    // The deadlock predicate itself is accepted in E<> deadlock and A[] not deadlock; here the
    // surrounding query form makes it refused.
    const std::pair<const char*, const char*> cases[] = {
        {"E[] not deadlock", "$Cannot_handle_this_deadlock_predicate"},
        {"P.s --> deadlock", "$Cannot_handle_this_deadlock_predicate"},
        {"E<>* deadlock", "$Cannot_handle_this_deadlock_predicate"},
        {"A[ P.s U P.t ]", "$Invalid_property_type"},
    };
    for (const auto& [text, message] : cases) {
        Parsed p(MODEL, text);
        // The whole list is compared, so a second, follow-up error for the same query would fail
        // too.
        EXPECT_EQ(Texts{message}, messages(*p.model)) << text;
    }
}

TEST(PropertyBuilder, RefusesLivenessAndDeadlockWithPriorities)
{
    // Channel b is on no edge: declaring the priority is enough for the refusals below.
    const char* prioritised =
        "chan a, b; chan priority a < b;\n"
        "process P() { state s; init s; trans s -> s { sync a!; }; }\n"
        "process Q() { state u; init u; trans u -> u { sync a?; }; }\n"
        "system P, Q;";
    // A null message marks a query that must pass without errors: plain reachability stays allowed
    // with priorities.
    const std::pair<const char*, const char*> cases[] = {
        {"A<> P.s", "$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities"},
        {"E[] P.s", "$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities"},
        {"P.s --> Q.u", "$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities"},
        {"E<> deadlock", "$Cannot_handle_deadlock_predicate_for_models_with_priorities"},
        {"E<> P.s", nullptr},
    };
    for (const auto& [text, message] : cases) {
        Parsed p(prioritised, text);
        EXPECT_EQ(message ? Texts{message} : Texts{}, messages(*p.model)) << text;
    }
}

TEST(PropertyBuilder, NumbersQueriesAndTheirLines)
{
    Parsed p(MODEL, "E<> P.t\n\nA[] i >= 0\n");
    ASSERT_EQ(2u, p.builder->getProperties().size()) << testing::PrintToString(messages(*p.model));
    const PropInfo& first = p.builder->getProperties().front();
    const PropInfo& second = p.builder->getProperties().back();
    EXPECT_EQ(0, first.index);
    EXPECT_EQ(1, second.index);
    EXPECT_EQ(1, first.line);
    EXPECT_EQ(3, second.line);
    EXPECT_EQ("E<> P.t", first.expression.toString());

    // The references first and second point into the list this parse replaces, so they must not be
    // read after it.
    p.builder->parse("E[] true", true);
    EXPECT_EQ((std::vector<int32_t>{2}), p.kinds()) << "a new parse starts from an empty list";
    EXPECT_EQ(0, p.builder->getProperties().front().index);
}

TEST(PropertyBuilder, AttachesStateSetQueriesToTheirQuery)
{
    Parsed p(MODEL, "E<> P.t init int n = 0; int m; trans n++; resultset n, m;\n");
    ASSERT_EQ(Texts{}, messages(*p.model));
    ASSERT_EQ(1u, p.builder->getProperties().size());
    const PropInfo& record = p.builder->getProperties().front();
    ASSERT_FALSE(record.query.isNull());
    EXPECT_EQ("n, m", record.query->getExpression().toString());
    // Both n and m are declared, but only n++ counts as a statement; the initialiser of n adds
    // none.
    EXPECT_EQ(2u, record.query->getBlock()->variables.size());
    EXPECT_EQ(1u, record.query->getBlock()->size());
}

TEST(PropertyBuilder, RefusesDuplicateLocalNamesInStateSetQueries)
{
    Parsed p(MODEL, "E<> P.t init int n; int n; trans n++; resultset n;\n");
    EXPECT_EQ(Texts{"$Duplicate_definition_of n"}, messages(*p.model));
}

TEST(PropertyBuilder, LeavesNoStateSetQueryBehindASyntaxError)
{
    // The second leaves a block of the query open: the parser recovers from
    // the error inside it and meets the query's end with the block unclosed.
    for (const char* broken : {"E<> P.t init int n; trans n++ resultset n;\n",
                               "E<> P.t init int n; trans {int; resultset n;\n"}) {
        Parsed p(MODEL, broken);
        EXPECT_FALSE(messages(*p.model).empty()) << broken;
        // Without this, the errors of the broken text would still be in the model and fail the
        // check after the second parse.
        p.model->clearErrors();
        // Declares n again on the same builder: a scope left open by the broken query would make
        // this a duplicate definition.
        p.builder->parse("E<> P.s init int n; trans n++; resultset n;\n", true);
        EXPECT_EQ(Texts{}, messages(*p.model)) << "the name n of the abandoned query is gone: " << broken;
        ASSERT_EQ(1u, p.builder->getProperties().size()) << broken;
        EXPECT_FALSE(p.builder->getProperties().front().query.isNull()) << broken;
    }
}

}  // namespace
