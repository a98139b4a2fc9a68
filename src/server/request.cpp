/*
 * Splits a request into lines and groups under size limits, and turns the text into numbers.
 * RequestReader records a passed limit in flags that stay set and goes on consuming input, so a
 * caller reads all parts first and calls check afterwards. NumberReader then walks the collected
 * text token by token; it holds a reference, so that text must outlive it.
 */
#include "server/request.h"

#include "server/protocol.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace server {

bool RequestReader::line(std::string& out)
{
    out.clear();
    dotLine = false;
    bool overlong = false;
    for (;;) {
        int c = readChar();
        if (c == EOF) return false;
        if (c == '\n') break;
        if (overlong) continue;
        if (out.size() < lineLimit) {
            out.push_back(static_cast<char>(c));
        } else {
            overlong = lineTooLong = true;
            out.clear();
        }
    }
    // Returns before the dot test, so an overlong line is never mistaken for the end of a group.
    if (overlong) return true;
    dotLine = out == ".";
    if (!dotLine) {
        // The newline counts too: with a limit of 10 and 6 kept, a line of 3 characters fits
        // exactly and one of 4 sets tooLong.
        if (kept + out.size() + 1 > limit) {
            tooLong = true;
            out.clear();
        } else {
            kept += out.size() + 1;
        }
    }
    return true;
}

bool RequestReader::group(std::string& out)
{
    out.clear();
    std::string text;
    for (;;) {
        if (!line(text)) return false;
        if (dotLine) return true;
        if (lineTooLong || tooLong) continue;  // read to its end, kept no more
        out += text;
        out += '\n';
    }
}

void RequestReader::check(bool ended, const char* endedMessage) const
{
    // Limits are tested before the end of input, so a request with both faults is answered with
    // the limit.
    if (lineTooLong) throw ProtocolError("$Request_line_too_long._Limit_is_%zu_characters.", lineLimit);
    if (tooLong) throw ProtocolError("$Request_too_long._Limit_is_%zu_characters.", limit);
    if (ended) throw ProtocolError("%s", endedMessage);
}

bool NumberReader::token(std::string& out)
{
    while (position < text.size() && isspace(static_cast<unsigned char>(text[position]))) ++position;
    if (position >= text.size()) return false;
    size_t start = position;
    while (position < text.size() && !isspace(static_cast<unsigned char>(text[position]))) ++position;
    out.assign(text, start, position - start);
    return true;
}

bool NumberReader::nextInt(int32_t& out)
{
    std::string t;
    if (!token(t)) return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(t.c_str(), &end, 10);
    // A leftover character refuses "12x", ERANGE a number too big for long long, and the
    // comparisons one such as 2147483648 that only int32 cannot hold.
    if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool NumberReader::nextAnyReal(double& out)
{
    std::string t;
    if (!token(t)) return false;
    char* end = nullptr;
    out = strtod(t.c_str(), &end);
    return end != t.c_str() && *end == '\0';
}

bool NumberReader::nextReal(double& out)
{
    // "1e999" overflows to infinity, which nextAnyReal accepts and this refuses; out has been
    // overwritten by then.
    return nextAnyReal(out) && std::isfinite(out);
}

} // namespace server
