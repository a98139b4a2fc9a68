// The modelCheck command: parses one query, checks it through the model
// checker with progress reports, and answers the verdict, the result text,
// the diagnostic trace re-derived step by step and the state-set values.
#pragma once

namespace server {

/// The letter of a job's verdict code (2 to 6); Bug "Internal error" for any other.
char verdictLetter(int code);

/// The modelCheck command.
void modelCheck();

} // namespace server
