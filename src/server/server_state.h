// The command server's process-wide state: the loaded model, the model
// checker built from it on demand, the options record, the zone format of
// simulation states and the start-up syntax switch.
#pragma once

#include <memory>

#include "base/object.h"
#include "base/options_record.h"
#include "lang/system.h"
#include "verifier/model_checker.h"

namespace server {

struct ServerState {
    base::OptionsRecord serverOptions;
    int zoneFormat = 1;      // 0 full zone form, 1 minimal form
    bool oldSyntax = false;  // VELTAR_OLD_SYNTAX was set at start-up
    /// The model of the last successful load, or null.
    std::unique_ptr<ORVA::TimedAutomataSystem> loadedSystem;
    /// Built from loadedSystem on demand; borrows it, so it goes first.
    base::Pointer<ModelChecker> modelChecker;

    ServerState() = default;
    ServerState(ServerState&&) = default;
    /// Drops this state's model checker before its model.
    ServerState& operator=(ServerState&& other) noexcept;
};

/// The one server state of the process.
ServerState& state();

/// The model checker of the loaded model, built on demand (compile errors go
/// to the model's error list); throws ProtocolError "No system received"
/// while no model is loaded.
ModelChecker& getModelChecker();

/// The compiled system of the model checker (getModelChecker first); throws
/// ProtocolError "No system received" when compilation left none.
System& getSystem();

/// Discards the model checker so that the next request rebuilds it.
void dropModelChecker();

/// Releases the model checker, then the loaded model (end of the conversation).
void releaseModel();

} // namespace server
