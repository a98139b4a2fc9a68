// The command table of the line protocol and the command loop that serves it.
#pragma once

#include <string>

namespace server {

using Handler = void (*)();

/// Looks a command line up in the perfect-hash command table. Returns false
/// for a line that is no command; quit is a command with a null handler.
bool findCommand(const std::string& line, Handler& handler);

/// How serving one command line ended.
enum class Served {
    Replied,  // the command's reply, or an error reply; the loop goes on
    Quit,     // quit: no reply, the loop ends
    Fatal,    // an unexpected exception, answered with an error reply: the process ends
};

/// Serves one command line (not empty): runs its handler, which reads the
/// rest of its request from the channel, and answers every failure that
/// escapes it with an error reply. Nothing is flushed.
Served serveCommand(const std::string& line);

/// Serves the conversation on the channel: greeting, then commands until end
/// of input or quit. Returns the exit status (0), or exits with status 1
/// after an unexpected exception.
int serve();

/// The version banner sent by the version command.
std::string versionBanner();

} // namespace server
