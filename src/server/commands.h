// The command table of the line protocol and the command loop that serves it.
#pragma once

#include <string>

namespace server {

using Handler = void (*)();

/// Looks a command line up in the perfect-hash command table. Returns false
/// for a line that is no command; quit is a command with a null handler.
bool findCommand(const std::string& line, Handler& handler);

/// Serves the conversation on the channel: greeting, then commands until end
/// of input or quit. Returns the exit status (0), or exits with status 1
/// after an unexpected exception.
int serve();

/// The version banner sent by the version command.
std::string versionBanner();

} // namespace server
