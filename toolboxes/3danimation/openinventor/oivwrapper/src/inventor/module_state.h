// Process-wide state of the bridge module: which parts of the scene-graph
// library have been started through the bridge.
#pragma once

class UbSoWinShadowWidget;

namespace scenebridge {

struct ModuleState {
  bool sceneDatabaseReady = false;  // SoDB::init called through the bridge
  bool nodeKitsReady = false;       // SoNodeKit::init called through the bridge
  bool interactionReady = false;    // SoInteraction::init called through the bridge
  bool windowBindingReady = false;  // window binding started on the hidden main window
  bool windowObjectReady = false;   // reported by the version text
  UbSoWinShadowWidget* shadowWidget = nullptr;  // hidden main window made by SoWin_init
};

extern ModuleState moduleState;

// Gives back everything this copy of the library holds of the window system
// and the scene library, when the host releases it (module.cpp).
void releaseModule();

}  // namespace scenebridge
