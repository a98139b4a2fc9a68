/*
 * Holds the program and entry address from compile(), so that evaluate() can run the block on
 * state after state.
 */
#include "verifier/ssql_job.h"

#include "compiler/compiler.h"
#include "model/errors.h"

SSQLJob::SSQLJob(ORVA::BlockStatement* block, const ORVA::expression_t& expression)
    : block(block), expression(expression)
{
}

int32_t SSQLJob::compile(Compiler& compiler)
{
    program = compiler.getProgram();
    entry = compiler.compileBlock(block.get());
    return entry;
}

int32_t SSQLJob::evaluate(PublicState* state)
{
    // entry is 0 before compile() too, so the null program is what shows it has not run.
    if (program.isNull())
        throw Bug("State-set query run before it was compiled");
    return program->execute(state, entry);
}

void SSQLJob::compileStatements(Compiler& compiler)
{
    compiler.evaluateList(results, expression);
}
