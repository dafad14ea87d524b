// SoRotationMultEngine: an engine whose output `product` is the rotation
// product rotationA * rotationB of its two inputs.
#pragma once

#include <Inventor/engines/SoEngine.h>
#include <Inventor/engines/SoSubEngine.h>
#include <Inventor/fields/SoSFRotation.h>

class SoRotationMultEngine : public SoEngine {
  SO_ENGINE_HEADER(SoRotationMultEngine);

 public:
  SoSFRotation rotationA;
  SoSFRotation rotationB;
  SoEngineOutput product;  // (SoSFRotation)

  SoRotationMultEngine();

  // Registers the class with the type system unless it is registered
  // already; does nothing while the engine base class is not registered.
  static void initClass();
  // True once the class has been registered; stays true for the process.
  static bool isReady();

 protected:
  ~SoRotationMultEngine() override;

 private:
  void evaluate() override;
};

namespace scenebridge {
// The once-only registration of the bridge's own classes.
void initOwnClassesOnce();
}  // namespace scenebridge
