// Framing of the line protocol on the engine's standard streams: the two
// protocol exceptions, the reply string writer, the text-block reader and
// the block skipper.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

/// A fault of the conversation; its message is sent back in an error reply.
class ProtocolError : public std::exception {
public:
    /// Formats printf-style, cut to 255 characters.
    explicit ProtocolError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    const char* what() const noexcept override { return message; }

private:
    char message[256];
};

/// An error in a received property; its text is sent back in an error reply.
class InputError : public std::exception {
public:
    /// Copies the text, cut to 255 characters.
    explicit InputError(const char* text);
    const char* what() const noexcept override { return message; }

private:
    char message[256];
};

namespace server {

/// The streams the protocol runs on: standard input and output unless a test
/// points them elsewhere.
struct Channel {
    FILE* in = stdin;
    FILE* out = stdout;
};
Channel& channel();

/// Writes text with every "." doubled, then ".\n".
void sendString(const std::string& text);
void sendString(const char* text);

/// Writes raw text to the output.
void write(const char* text);
void write(const std::string& text);
void flush();

/// Reads one character, dropping carriage returns; EOF at end of input.
int readChar();

/// Reads a text block ended by a line holding a single "." into out (the
/// text up to and including the newline before the "."). False when the
/// input ends first.
bool readBlock(std::string& out);

/// Throws ProtocolError "<violation>: NUL character in line <n>" when the
/// block holds a NUL character, which would cut the text it is read as.
void refuseNul(const std::string& block, const char* violation);

/// Discards input through the next ".\n" (the character after a "." is not
/// itself examined as a "."). Stops at end of input.
void skipBlock();

/// Reads one line without its newline (carriage returns kept), storing at
/// most limit characters and discarding the rest of a longer line. False at
/// end of input when no character was read.
bool readLine(std::string& out, size_t limit);

} // namespace server
