// Reading the requests of the simulation commands: groups of lines ended by a
// line holding a single ".", and the whitespace-separated numbers in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace server {

/// Reads one line without its newline, dropping carriage returns. Lines
/// beyond limit characters set overlong (the rest is read and dropped).
/// False at end of input when the line is not complete.
bool readRequestLine(std::string& out, bool& overlong, size_t limit = 1 << 20);

/// Reads lines up to and including a line holding a single "."; the lines
/// before it are joined with newlines into out. False when the input ends
/// first or the text passes limit characters (the group is still read to
/// its end, so none of it is taken for commands).
bool readGroup(std::string& out, size_t limit = 1 << 24);

/// The whitespace-separated numbers of a text, read one at a time. A token
/// that is not a whole number of the asked kind fails the read.
class NumberReader {
public:
    explicit NumberReader(const std::string& text) : text(text) {}

    /// The next token as a decimal int32.
    bool nextInt(int32_t& out);
    /// The next token as a finite real number.
    bool nextReal(double& out);
    /// The next token as any real number strtod takes (infinity included).
    bool nextAnyReal(double& out);

private:
    /// The next token, or false at the end of the text.
    bool token(std::string& out);

    const std::string& text;
    size_t position = 0;
};

} // namespace server
