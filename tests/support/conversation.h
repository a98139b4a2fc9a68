// Conversations with the real engine process, kept as files: the lines sent,
// the lines expected back and the exit status.
//
// File format, one directive per line:
//   # ...        a comment
//   > text       a line sent (with its newline); ">- text" sends it without one
//   repeat N t   sends the text t N times, then a newline (long lines)
//   < text       a line expected, byte for byte
//   ~ regex      a line expected to match the regular expression as a whole
//   exit N       the expected exit status (default 0)
//   env K=V      an environment variable for the engine
//   block PATH   sends the file at PATH (from the source root) as a text
//                block: its text, a newline if it lacks a final one, and ".".
// In sent and expected text, "\r" stands for a carriage return, "\t" for a
// tab and "\\" for a backslash.
#pragma once

#include <string>
#include <vector>

namespace conversation {

struct Expected {
    bool pattern;
    std::string text;
};

struct Script {
    std::string input;
    std::vector<Expected> output;
    int exitStatus = 0;
    std::vector<std::string> environment;
};

/// Parses a conversation file; throws std::runtime_error on a bad directive
/// or a block file that cannot be read. Block paths are taken from root.
Script load(const std::string& path, const std::string& root = ".");

/// The exit status of an engine that a sanitizer found at fault (a leak
/// among them): apart from the engine's own 0 and 1.
constexpr int SANITIZER_EXIT = 23;

/// Runs the engine at enginePath on the script's input, with the sanitizers
/// of a sanitizer build detecting leaks and exiting with SANITIZER_EXIT at a
/// fault (their reports go to the error output the engine inherits); returns
/// its output and stores its exit status (or -signal when killed).
std::string run(const std::string& enginePath, const Script& script, int& status);

/// Compares output with the expected lines; an empty result means a match,
/// otherwise a description of the first difference.
std::string compare(const std::string& output, const Script& script);

} // namespace conversation
