#include "SoRotationMultEngine.h"

#include <Inventor/C/tidbits.h>

// The type starts out as the library's bad type and stays so until the
// class is registered.
SO_ENGINE_SOURCE(SoRotationMultEngine);

namespace {
bool ownClassesReady = false;
}

SoRotationMultEngine::SoRotationMultEngine() {
  SO_ENGINE_CONSTRUCTOR(SoRotationMultEngine);
  SO_ENGINE_ADD_INPUT(rotationA, (0.0f, 0.0f, 0.0f, 1.0f));
  SO_ENGINE_ADD_INPUT(rotationB, (0.0f, 0.0f, 0.0f, 1.0f));
  SO_ENGINE_ADD_OUTPUT(product, SoSFRotation);
}

SoRotationMultEngine::~SoRotationMultEngine() = default;

void SoRotationMultEngine::initClass() {
  if (ownClassesReady) return;
  if (SoEngine::getClassTypeId() == SoType::badType()) return;
  SO_ENGINE_INIT_CLASS(SoRotationMultEngine, SoEngine, "Engine");
  ownClassesReady = true;
}

bool SoRotationMultEngine::isReady() { return ownClassesReady; }

void SoRotationMultEngine::evaluate() {
  // Left operand rotationA, right operand rotationB.
  const SbRotation result = rotationA.getValue() * rotationB.getValue();
  SO_ENGINE_OUTPUT(product, SoSFRotation, setValue(result));
}

namespace scenebridge {
void initOwnClassesOnce() {
  if (!ownClassesReady) SoRotationMultEngine::initClass();
}
}  // namespace scenebridge

// Export with a hand-written body (registration, not a plain forward).
#include "scenebridge_api.h"

SIM_EXPORT void CALLEE_POPS SoRotationMultEngine_init(void) { SoRotationMultEngine::initClass(); }
