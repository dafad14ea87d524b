// Calls of the scene-graph bridge's cheap exports as the host makes them:
// the library loaded by file name, the exports bound by name, every call on
// a thread that has called before (the armour's claimed path). For scale,
// the scene library's own member called directly (what an export would cost
// without its armour), and the same work in a function of this program.
#include <benchmark/benchmark.h>

#include <Inventor/SbVec3f.h>

#include <cmath>
#include <cstdint>

#include "host_library.h"
#include "platform/export.h"

namespace {

using CreateVec3f = void*(CALLEE_POPS*)(float, float, float);
using Vec3fLength = float(CALLEE_POPS*)(void*);
using Vec3fDot = float(CALLEE_POPS*)(void*, void*);
using Vec3fValues = void*(CALLEE_POPS*)(void*);
using DeleteBlock = void(CALLEE_POPS*)(void*);
using Start = void(CALLEE_POPS*)(int32_t);
using CreateEngine = void*(CALLEE_POPS*)();
using RefBase = void(CALLEE_POPS*)(void*);

struct Bridge {
  testsupport::HostLibrary library{"libscenebridge.so"};
  CreateVec3f create = library.bind<CreateVec3f>("SbVec3f_create_float");
  Vec3fLength length = library.bind<Vec3fLength>("SbVec3f_length");
  Vec3fDot dot = library.bind<Vec3fDot>("SbVec3f_dot");
  Vec3fValues values = library.bind<Vec3fValues>("SbVec3f_getValue_Array");
  DeleteBlock release = library.bind<DeleteBlock>("Wrapper_delete_StringPointer");
  Start start = library.bind<Start>("SoWin_init_widget");
  CreateEngine createEngine = library.bind<CreateEngine>("SoRotationMultEngine_create");
  RefBase ref = library.bind<RefBase>("SoBase_ref");
  RefBase unref = library.bind<RefBase>("SoBase_unref");
};

Bridge& bridge() {
  static Bridge loaded;
  return loaded;
}

void BM_Vec3fLength(benchmark::State& state) {
  Bridge& b = bridge();
  void* v = b.create(1.0f, 2.0f, 3.0f);
  for (auto _ : state) benchmark::DoNotOptimize(b.length(v));
  b.release(v);
}
BENCHMARK(BM_Vec3fLength);

void BM_Vec3fDot(benchmark::State& state) {
  Bridge& b = bridge();
  void* v = b.create(1.0f, 2.0f, 3.0f);
  void* w = b.create(4.0f, 5.0f, 6.0f);
  for (auto _ : state) benchmark::DoNotOptimize(b.dot(v, w));
  b.release(w);
  b.release(v);
}
BENCHMARK(BM_Vec3fDot);

void BM_Vec3fValues(benchmark::State& state) {
  Bridge& b = bridge();
  void* v = b.create(1.0f, 2.0f, 3.0f);
  for (auto _ : state) benchmark::DoNotOptimize(b.values(v));
  b.release(v);
}
BENCHMARK(BM_Vec3fValues);

// A value made and given back: the heap registry's lock and entry.
void BM_Vec3fCreateDelete(benchmark::State& state) {
  Bridge& b = bridge();
  for (auto _ : state) b.release(b.create(1.0f, 2.0f, 3.0f));
}
BENCHMARK(BM_Vec3fCreateDelete);

// An engine of the bridge's own type made and dropped while another one
// lives (the count of live engines and the copy's hold on its code), and
// the last one of them made and dropped.
void BM_EngineCreateDrop(benchmark::State& state) {
  Bridge& b = bridge();
  b.start(0);
  void* other = state.range(0) != 0 ? b.createEngine() : nullptr;
  if (other != nullptr) b.ref(other);
  for (auto _ : state) {
    void* engine = b.createEngine();
    b.ref(engine);
    b.unref(engine);
  }
  if (other != nullptr) b.unref(other);
}
BENCHMARK(BM_EngineCreateDrop)->Arg(1)->Arg(0);

// The scene library's member itself, as the export calls it.
void BM_LibraryLength(benchmark::State& state) {
  SbVec3f v(1.0f, 2.0f, 3.0f);
  SbVec3f* volatile p = &v;
  for (auto _ : state) benchmark::DoNotOptimize(p->length());
}
BENCHMARK(BM_LibraryLength);

// The length of a vector by a function of this program, through a pointer.
[[gnu::noinline]] float plainLength(void* v) {
  const float* f = static_cast<const float*>(v);
  return std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
}

void BM_PlainLength(benchmark::State& state) {
  float v[3] = {1.0f, 2.0f, 3.0f};
  float (*volatile fn)(void*) = plainLength;
  for (auto _ : state) benchmark::DoNotOptimize(fn(v));
}
BENCHMARK(BM_PlainLength);

}  // namespace
