// Fuzz target of the command loop: the input is a whole conversation (the
// lines and blocks a front end sends); the engine serves it from a fresh
// server state and its replies are discarded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "server/commands.h"
#include "server/protocol.h"
#include "server/server_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* const discard = fopen("/dev/null", "w");
    if (discard == nullptr)
        throw std::runtime_error("cannot open /dev/null");
    if (size == 0)
        return 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (in == nullptr)
        return 0;
    server::state() = server::ServerState();
    server::channel() = server::Channel{in, discard};
    server::serve();
    server::channel() = server::Channel{};
    fclose(in);
    return 0;
}
