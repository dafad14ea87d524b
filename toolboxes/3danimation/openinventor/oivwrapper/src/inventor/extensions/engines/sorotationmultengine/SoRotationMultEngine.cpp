#include "SoRotationMultEngine.h"

#include <Inventor/lists/SoTypeList.h>
#include <platform/dynlib.h>

#include <atomic>

// The type starts out as the library's bad type and stays so until the
// class is registered.
SO_ENGINE_SOURCE(SoRotationMultEngine);

namespace {

bool ownClassesReady = false;

// Engines of this copy's code that are alive: their table of functions, the
// class's field and output tables and the code they run lie in this copy,
// and they may be held by what outlives it (the scene of another copy of
// the library, a component of the host that uses the scene library
// itself). While any is alive, the copy must stay loaded. On Linux the
// loader unmaps a released library whatever it does then, so the copy holds
// itself from its first live engine on (`codeHold`); the hold goes back at
// the host's next start or stop of the library once no engine is left
// (dropped by the last engine's destructor, it could unmap the code that
// destructor runs in). On Windows the release itself keeps the library
// loaded while engines are alive (engineAlive).
//
// An engine counts from its allocation to its release (operator new and
// delete), not from its constructor to its destructor: the destructor calls
// the scene library's base destructors, and the deleting destructor the
// release of the storage, and each returns into this copy's code. Counted
// out in the destructor, the engine would leave a start or stop free to give
// the hold back, and the host to unmap the copy, while its destruction still
// had to come back here.
//
// The count and whether the hold is taken change together, in one word:
// the hold goes back only from the word "none alive, held", and an engine
// that counts itself in sees in the same step whether the hold is there.
// So an engine made while a start or stop gives the hold back either keeps
// the hold from going or takes a new one itself, and a hold never goes
// while an engine is alive. No lock is taken: engines go on the loader's
// path too (a scene dropped by another library's destructors while its
// release holds the loader's lock), and the hold is taken and given back
// through the loader.
constexpr uint32_t kHeld = 0x80000000u;
std::atomic<uint32_t> engineState{0};  // live engines, and kHeld while the hold is taken
#ifndef _WIN32
// The loader's handle of the hold, set by the engine that took it while
// that engine is being made (so while it counts).
std::atomic<platform::LibraryHandle> codeHold{nullptr};
#endif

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

// This allocation and the release below are not inlined: the compiler would
// take the global allocation or release inside one, seen beside the other,
// for a mismatched pair.
[[gnu::noinline]] void* SoRotationMultEngine::operator new(std::size_t size) {
  void* block = ::operator new(size);
  uint32_t state = engineState.fetch_add(1);
#ifndef _WIN32
  // Counted in without the hold: take one before the engine is made and
  // handed out. Another engine made meanwhile may take one too; only one
  // stays.
  if ((state & kHeld) == 0) {
    platform::LibraryHandle hold = platform::holdLibraryOf(&engineState);
    if (hold != nullptr) {
      state = engineState.load();
      while ((state & kHeld) == 0 && !engineState.compare_exchange_weak(state, state | kHeld)) {
      }
      if ((state & kHeld) == 0)
        codeHold.store(hold);
      else
        platform::freeLibrary(hold);
    }
  }
#else
  (void)state;
#endif
  return block;
}

// Also the release of an engine whose constructor threw.
[[gnu::noinline]] void SoRotationMultEngine::operator delete(void* block) noexcept {
  if (block == nullptr) return;
  ::operator delete(block);
  // The last thing done here for the engine: from now on a start or stop may
  // give the hold back, and only the return from this call and from the
  // deleting destructor run in this copy's code.
  engineState.fetch_sub(1);
}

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
  }
  if (classTypeId.getInstantiationMethod() != &createInstance)
    SoType::overrideType(classTypeId, &createInstance);
  // Registered once the type makes this copy's engines (a registration
  // that ran out of memory is taken up again by the next one).
  ownClassesReady = true;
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

bool SoRotationMultEngine::engineAlive() { return (engineState.load() & ~kHeld) != 0; }

void SoRotationMultEngine::settleCodeHold() {
#ifndef _WIN32
  uint32_t held = kHeld;
  if (engineState.compare_exchange_strong(held, 0)) platform::freeLibrary(codeHold.load());
#endif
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
#include "wrapper_support.h"

SIM_EXPORT void CALLEE_POPS SoRotationMultEngine_init(void) {
  platform::hostCall<scenebridge::WrapperException>([] { SoRotationMultEngine::initClass(); });
}
