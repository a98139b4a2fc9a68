// The command server's process-wide state: the options record, the zone
// format of simulation states and the start-up syntax switch, with access to
// the model checker built from the loaded model.
#pragma once

#include "base/options_record.h"

namespace server {

struct ServerState {
    base::OptionsRecord serverOptions;
    int zoneFormat = 1;      // 0 full zone form, 1 minimal form
    bool oldSyntax = false;  // VELTAR_OLD_SYNTAX was set at start-up
};

/// The one server state of the process.
ServerState& state();

/// The model checker of the loaded model, built on demand; throws
/// ProtocolError "No system received" while no model is loaded.
void getModelChecker();

/// Discards the model checker so that the next request rebuilds it.
void dropModelChecker();

} // namespace server
