#include "server/server_state.h"

#include "server/protocol.h"

#include <cstdlib>

namespace server {

ServerState& state()
{
    static ServerState current = [] {
        ServerState s;
        s.oldSyntax = getenv("VELTAR_OLD_SYNTAX") != nullptr;
        return s;
    }();
    return current;
}

void getModelChecker()
{
    // No model can be loaded yet, so no model checker can be built.
    throw ProtocolError("No system received");
}

void dropModelChecker()
{
}

} // namespace server
