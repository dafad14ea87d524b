#include "SoRotationMultEngine.h"

#include <Inventor/lists/SoTypeList.h>

// The type starts out as the library's bad type and stays so until the
// class is registered.
SO_ENGINE_SOURCE(SoRotationMultEngine);

namespace {

bool ownClassesReady = false;

constexpr const char* kTypeName = "SoRotationMultEngine";

// The engine type of that name that the library knows, or the bad type. (The
// library's lookup by name would try to load a module of that name when it
// knows none.)
SoType registeredType() {
  SoTypeList engines;
  SoType::getAllDerivedFrom(SoEngine::getClassTypeId(), engines);
  for (int i = 0; i < engines.getLength(); ++i)
    if (engines[i].getName() == kTypeName) return engines[i];
  return SoType::badType();
}

}  // namespace

SoRotationMultEngine::SoRotationMultEngine() {
  SO_ENGINE_CONSTRUCTOR(SoRotationMultEngine);
  SO_ENGINE_ADD_INPUT(rotationA, (0.0f, 0.0f, 0.0f, 1.0f));
  SO_ENGINE_ADD_INPUT(rotationB, (0.0f, 0.0f, 0.0f, 1.0f));
  SO_ENGINE_ADD_OUTPUT(product, SoSFRotation);
}

SoRotationMultEngine::~SoRotationMultEngine() = default;

// Registration as the library's own engine macros do it, except that no
// clean-up goes to the library's exit hook: that function would stay there,
// pointing into this library, after the host has released it. The library
// is the process's, and so is the type: another copy of this library loaded
// beside it (or loaded before it and gone since) may have registered it;
// this copy then takes that type, so that every copy's engines have the one
// type, and the type makes this copy's engines from now on.
void SoRotationMultEngine::initClass() {
  if (SoEngine::getClassTypeId() == SoType::badType()) return;
  if (!ownClassesReady) {
    const SoType known = registeredType();
    classTypeId = known != SoType::badType()
                      ? known
                      : SoType::createType(SoEngine::getClassTypeId(), kTypeName, &createInstance);
    parentinputdata = SoEngine::getInputDataPtr();
    parentoutputdata = SoEngine::getOutputDataPtr();
    ownClassesReady = true;
  }
  if (classTypeId.getInstantiationMethod() != &createInstance)
    SoType::overrideType(classTypeId, &createInstance);
}

bool SoRotationMultEngine::isReady() { return ownClassesReady; }

void SoRotationMultEngine::releaseClass(const std::function<void()>& handOver) {
  if (!ownClassesReady) return;
  if (classTypeId.getInstantiationMethod() == &createInstance) {
    handOver();
    if (classTypeId.getInstantiationMethod() == &createInstance)
      SoType::removeType(classTypeId.getName());
  }
  delete inputdata;
  delete outputdata;
  inputdata = nullptr;
  outputdata = nullptr;
  parentinputdata = nullptr;
  parentoutputdata = nullptr;
  classTypeId = SoType::badType();
  classinstances = 0;
  ownClassesReady = false;
}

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
