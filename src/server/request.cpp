#include "server/request.h"

#include "server/protocol.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace server {

bool readRequestLine(std::string& out, bool& overlong, size_t limit)
{
    out.clear();
    overlong = false;
    for (;;) {
        int c = readChar();
        if (c == EOF) return false;
        if (c == '\n') return true;
        if (out.size() < limit) out.push_back(static_cast<char>(c));
        else overlong = true;
    }
}

bool readGroup(std::string& out, size_t limit)
{
    out.clear();
    bool tooLong = false;
    std::string line;
    for (;;) {
        bool overlong = false;
        if (!readRequestLine(line, overlong)) return false;
        if (!overlong && line == ".") return !tooLong;
        if (overlong || out.size() + line.size() + 1 > limit) {
            tooLong = true;
            continue;
        }
        out += line;
        out += '\n';
    }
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
    return nextAnyReal(out) && std::isfinite(out);
}

} // namespace server
