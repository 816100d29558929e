/*
 * Holds the single engine state object; a reset assigns a freshly constructed one.
 */
#include "guidance/gud_engine_state.h"

namespace {
GUD_EngineState gState;
}  // namespace

GUD_EngineState& GUD_State() { return gState; }

void GUD_ResetEngineState() { gState = GUD_EngineState(); }
