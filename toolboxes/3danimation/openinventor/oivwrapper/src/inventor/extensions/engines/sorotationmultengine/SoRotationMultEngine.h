// SoRotationMultEngine: an engine whose output `product` is the rotation
// product rotationA * rotationB of its two inputs.
#pragma once

#include <Inventor/engines/SoEngine.h>
#include <Inventor/engines/SoSubEngine.h>
#include <Inventor/fields/SoSFRotation.h>

#include <functional>

class SoRotationMultEngine : public SoEngine {
  SO_ENGINE_HEADER(SoRotationMultEngine);

 public:
  SoSFRotation rotationA;
  SoSFRotation rotationB;
  SoEngineOutput product;  // (SoSFRotation)

  SoRotationMultEngine();

  // Registers the class with the type system unless it is registered
  // already, and makes the type make this copy's engines; does nothing while
  // the engine base class is not registered.
  static void initClass();
  // True once the class has been registered; stays true until the library
  // is released.
  static bool isReady();
  // The library is being released: when the type makes this copy's engines,
  // `handOver` may have another copy of the library take it; otherwise the
  // type goes. The class's tables go, and the class is unregistered.
  static void releaseClass(const std::function<void()>& handOver);

 protected:
  ~SoRotationMultEngine() override;

 private:
  void evaluate() override;
};

namespace scenebridge {
// The once-only registration of the bridge's own classes.
void initOwnClassesOnce();
}  // namespace scenebridge
