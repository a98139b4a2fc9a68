/*
 * Keeps the one process-wide state that the commands share and builds its model checker lazily.
 * The checker borrows the loaded model, so assignment and release both let go of the checker
 * first.
 */
#include "server/server_state.h"

#include "server/protocol.h"

#include <cstdlib>

namespace server {

ServerState& ServerState::operator=(ServerState&& other) noexcept
{
    modelChecker = std::move(other.modelChecker);
    loadedSystem = std::move(other.loadedSystem);
    serverOptions = other.serverOptions;
    zoneFormat = other.zoneFormat;
    oldSyntax = other.oldSyntax;
    return *this;
}

ServerState& state()
{
    // The environment is read once, on the first call; later changes to the variable have no
    // effect.
    static ServerState current = [] {
        ServerState s;
        s.oldSyntax = getenv("VELTAR_OLD_SYNTAX") != nullptr;
        return s;
    }();
    return current;
}

ModelChecker& getModelChecker()
{
    ServerState& s = state();
    if (!s.modelChecker) {
        if (!s.loadedSystem) throw ProtocolError("No system received");
        // If construction throws, the pointer stays null and the next request tries again.
        s.modelChecker = new ModelChecker(s.loadedSystem.get(), s.serverOptions);
    }
    return *s.modelChecker;
}

System& getSystem()
{
    base::Pointer<System> system = getModelChecker().getSystem();
    if (!system) throw ProtocolError("No system received");
    return *system;
}

void dropModelChecker()
{
    state().modelChecker = nullptr;
}

void releaseModel()
{
    dropModelChecker();
    state().loadedSystem.reset();
}

} // namespace server
