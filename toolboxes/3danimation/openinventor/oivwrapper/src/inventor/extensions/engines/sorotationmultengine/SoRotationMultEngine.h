// SoRotationMultEngine: an engine whose output `product` is the rotation
// product rotationA * rotationB of its two inputs.
#pragma once

#include <Inventor/engines/SoEngine.h>
#include <Inventor/engines/SoSubEngine.h>
#include <Inventor/fields/SoSFRotation.h>

#include <cstddef>
#include <functional>

class SoRotationMultEngine : public SoEngine {
  SO_ENGINE_HEADER(SoRotationMultEngine);

 public:
  SoSFRotation rotationA;
  SoSFRotation rotationB;
  SoEngineOutput product;  // (SoSFRotation)

  SoRotationMultEngine();

  // An engine counts as alive (engineAlive) from its storage's allocation to
  // its release: the count goes down only after the scene library's base
  // destructors and the release of the storage have returned, as the last
  // thing this copy's code does for the engine.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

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
  // True while an engine of this copy's code is alive: the copy's code must
  // stay loaded then.
  static bool engineAlive();
  // Gives back the copy's hold on its own code (Linux) once no engine of it
  // is alive. Only where the host itself holds the library (its start and
  // stop exports): never from an engine, nor from another copy (which hands
  // the type over through this copy's registration export).
  static void settleCodeHold();

 protected:
  ~SoRotationMultEngine() override;

 private:
  void evaluate() override;
};

namespace scenebridge {
// The once-only registration of the bridge's own classes.
void initOwnClassesOnce();
}  // namespace scenebridge
