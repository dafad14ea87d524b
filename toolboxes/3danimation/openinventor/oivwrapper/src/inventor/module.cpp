// Module start functions and the release of heap blocks handed to the host.
#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/nodekits/SoNodeKit.h>

#include "module_state.h"
#include "scenebridge_api.h"
#include "wrapper_support.h"

namespace scenebridge {
ModuleState moduleState;
}  // namespace scenebridge

using scenebridge::moduleState;

// The flags are set before the library is called, so a later start through
// the window binding does not call these library inits again.
SIM_EXPORT void CALLEE_POPS SoDB_init(void) {
  moduleState.sceneDatabaseReady = true;
  SoDB::init();
}

SIM_EXPORT void CALLEE_POPS SoNodeKit_init(void) {
  moduleState.nodeKitsReady = true;
  SoNodeKit::init();
}

SIM_EXPORT void CALLEE_POPS SoInteraction_init(void) {
  moduleState.sceneDatabaseReady = true;
  moduleState.nodeKitsReady = true;
  moduleState.interactionReady = true;
  SoInteraction::init();
}

// Releases only blocks that the bridge handed out; anything else, null
// included, is left alone.
SIM_EXPORT void CALLEE_POPS Wrapper_delete_StringPointer(void* a1) {
  scenebridge::releaseBlock(a1);
}
