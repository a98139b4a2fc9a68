/*
 * Frames the conversation on the two streams of one shared Channel, which the readers and writers
 * fetch on each call, so pointing it elsewhere takes effect from the next call. Replies leave
 * either raw or as dot-doubled strings. Requests arrive by character, line or block; readBlock
 * goes through readChar and so never sees a carriage return. Failures travel as exceptions that
 * carry their text in a fixed buffer.
 */
#include "server/protocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

ProtocolError::ProtocolError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
}

InputError::InputError(const char* text)
{
    snprintf(message, sizeof(message), "%s", text);
}

namespace server {

Channel& channel()
{
    static Channel streams;
    return streams;
}

void write(const char* text)
{
    fputs(text, channel().out);
}

void write(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), channel().out);
}

void flush()
{
    fflush(channel().out);
}

// "a.b" goes out as "a..b.\n": a doubled dot belongs to the text, so a receiver taking dots in
// pairs knows the unpaired one as the end.
void sendString(const char* text)
{
    FILE* out = channel().out;
    for (const char* p = text; *p; ++p) {
        if (*p == '.') fputc('.', out);
        fputc(*p, out);
    }
    fputs(".\n", out);
}

void sendString(const std::string& text)
{
    FILE* out = channel().out;
    // Runs over the stored length, so a NUL inside the text is sent too, where the overload above
    // would stop.
    for (char c : text) {
        if (c == '.') fputc('.', out);
        fputc(c, out);
    }
    fputs(".\n", out);
}

int readChar()
{
    int c;
    do {
        c = fgetc(channel().in);
    } while (c == '\r');
    return c;
}

bool readBlock(std::string& out)
{
    out.clear();
    // The last three characters read; the block ends at "\n.\n".
    char last[3] = {0, 0, 0};
    for (;;) {
        int c = readChar();
        if (c == EOF) return false;
        last[0] = last[1];
        last[1] = last[2];
        last[2] = static_cast<char>(c);
        out.push_back(static_cast<char>(c));
        if (last[0] == '\n' && last[1] == '.' && last[2] == '\n') {
            out.resize(out.size() - 2);  // drop the "." line
            return true;
        }
    }
}

void refuseNul(const std::string& block, const char* violation)
{
    size_t at = block.find('\0');
    if (at == std::string::npos) return;
    const size_t line = 1 + static_cast<size_t>(std::count(block.begin(), block.begin() + long(at), '\n'));
    throw ProtocolError("%s: NUL character in line %zu", violation, line);
}

void skipBlock()
{
    FILE* in = channel().in;
    for (;;) {
        int c = fgetc(in);
        if (c == EOF) return;
        if (c == '.') {
            c = fgetc(in);
            if (c == '\n' || c == EOF) return;
        }
    }
}

bool readLine(std::string& out, size_t limit)
{
    out.clear();
    FILE* in = channel().in;
    int c = fgetc(in);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        if (out.size() < limit) out.push_back(static_cast<char>(c));
        c = fgetc(in);
    }
    return true;
}

} // namespace server
