// Reading the requests of the simulation commands: groups of lines ended by a
// line holding a single ".", and the whitespace-separated numbers in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace server {

/// Reads the lines of one request within its limits: a line of at most
/// lineLimit characters, at most limit characters kept over the whole
/// request. A line or a group that passes a limit is still read to its end,
/// so that none of the request is taken for commands; the request is then
/// refused with a message that names the limit.
class RequestReader {
public:
    static constexpr size_t MAX_LINE = size_t(1) << 20;
    static constexpr size_t MAX_REQUEST = size_t(1) << 24;

    explicit RequestReader(size_t lineLimit = MAX_LINE, size_t limit = MAX_REQUEST)
        : lineLimit(lineLimit), limit(limit)
    {
    }

    /// Reads one line without its newline, dropping carriage returns; a line
    /// over a limit is read and left empty. False when the input ends before
    /// the line does.
    bool line(std::string& out);
    /// Whether the last line read was a line holding a single ".".
    bool atDotLine() const { return dotLine; }
    /// Reads lines up to and including a line holding a single "."; the lines
    /// before it are joined with newlines into out (empty when over a limit).
    /// False when the input ends first.
    bool group(std::string& out);

    /// Throws ProtocolError when a limit was passed, with a message naming it;
    /// when the input ended first, the message given.
    void check(bool ended, const char* endedMessage) const;

private:
    size_t lineLimit;
    size_t limit;
    size_t kept = 0;
    bool dotLine = false;
    bool lineTooLong = false;
    bool tooLong = false;
};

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
