// Points the protocol channel at in-memory streams for one test: the input
// given, the output collected.
#pragma once

#include "server/protocol.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace servertest {

class Streams {
public:
    explicit Streams(const std::string& input = "") : text(input), saved(server::channel())
    {
        server::channel().in = fmemopen(text.data(), text.size(), "r");
        server::channel().out = open_memstream(&buffer, &size);
    }
    ~Streams()
    {
        fclose(server::channel().in);
        fclose(server::channel().out);
        free(buffer);
        server::channel() = saved;
    }
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    /// Everything written so far.
    std::string output()
    {
        fflush(server::channel().out);
        return std::string(buffer, size);
    }
    /// The next character left in the input.
    int next() { return fgetc(server::channel().in); }

private:
    std::string text;
    server::Channel saved;
    char* buffer = nullptr;
    size_t size = 0;
};

} // namespace servertest
