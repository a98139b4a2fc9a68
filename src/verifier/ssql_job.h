// SSQLJob: a state-set query attached to a property: a block of local
// declarations and statements run on every state the search examines, and a
// result list evaluated once the search is over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/object.h"
#include "lang/expression.h"
#include "lang/statement.h"
#include "model/vm/program.h"
#include "search/query_job.h"

class Compiler;

/// One state-set query. The block's variables become static cells of the
/// compiled program, so its statements accumulate figures over a whole search.
class SSQLJob : public StateSetQuery {
public:
    /// Takes ownership of the block (made by the property builder); expression
    /// is the result list (one expression or a comma list).
    SSQLJob(ORVA::BlockStatement* block, const ORVA::expression_t& expression);

    /// Compiles the block into the compiler's program (the block's static
    /// cells start from their declared values) and answers the entry address.
    int32_t compile(Compiler& compiler);
    /// Runs the block on the state; needs compile() first.
    /// CannotEvaluateExpression passes through.
    int32_t evaluate(PublicState* state) override;
    /// Appends the values of the result list, evaluated in the compiler's
    /// current scope (the block's, after compile()). CannotEvaluateExpression
    /// passes through.
    void compileStatements(Compiler& compiler);

    int32_t getResultCount() const { return static_cast<int32_t>(results.size()); }
    int32_t getResult(int32_t i) const { return results[size_t(i)]; }
    ORVA::BlockStatement* getBlock() const { return block.get(); }
    const ORVA::expression_t& getExpression() const { return expression; }

private:
    std::unique_ptr<ORVA::BlockStatement> block;
    ORVA::expression_t expression;
    base::Pointer<Program> program;
    int32_t entry = 0;
    std::vector<int32_t> results;
};
