// Helpers for host-style tests of libscenebridge.so (scenebridge.dll on
// Windows).
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cxxabi.h>
#include <dlfcn.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_library.h"

namespace bridgetest {

// The bridge, loaded once per test program and never unloaded (the scene
// library keeps exit handlers that point into it).
inline testsupport::HostLibrary& bridge() {
#ifdef _WIN32
  static auto* lib = new testsupport::HostLibrary("libscenebridge.so");
#else
  static auto* lib =
      new testsupport::HostLibrary("libscenebridge.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
  return *lib;
}

// Tests write export types as plain function pointers; every export but the
// fifteen caller-pops ones removes its own arguments, so bind() gives the
// pointer that convention (the same type where there is one convention).
template <typename Fn>
struct CalleePops {
  using type = Fn;
};
template <typename R, typename... A>
struct CalleePops<R (*)(A...)> {
  using type = R(CALLEE_POPS*)(A...);
};

// From a copy of the bridge that a test loads and releases itself.
template <typename Fn>
typename CalleePops<Fn>::type bind(const testsupport::HostLibrary& lib, const char* name) {
  return lib.bind<typename CalleePops<Fn>::type>(name);
}

template <typename Fn>
typename CalleePops<Fn>::type bind(const char* name) {
  return bind<Fn>(bridge(), name);
}

// A caller-pops export, bound with the caller-pops convention.
template <typename R, typename... A>
auto bindCallerPops(const char* name) {
  return bridge().bind<R(CALLER_POPS*)(A...)>(name);
}

#ifdef _WIN32
// The code of the structured exception that a raised WrapperException
// becomes on Windows; its two arguments are the addresses of the texts.
constexpr DWORD kWrapperExceptionCode = 0xE0574558;

// A structured exception as a handler saw it.
struct StructuredException {
  DWORD code = 0;
  DWORD flags = 0;
  std::vector<ULONG_PTR> arguments;
};

namespace detail {

// An exception registration record of the thread's handler chain (fs:[0]),
// with what the handler needs to return to catchStructured.
struct HandlerFrame {
  HandlerFrame* next;
  void* handler;
  void* resume[5];  // __builtin_setjmp's buffer
  StructuredException* caught;
};

inline HandlerFrame* chainHead() {
  HandlerFrame* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

inline void setChainHead(HandlerFrame* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// Takes any exception that is being dispatched (not unwound), records it and
// goes back to where catchStructured set the frame up.
inline EXCEPTION_DISPOSITION __cdecl catchingHandler(EXCEPTION_RECORD* record, void* frame,
                                                     CONTEXT*, void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0)
    return ExceptionContinueSearch;
  auto* own = static_cast<HandlerFrame*>(frame);
  own->caught->code = record->ExceptionCode;
  own->caught->flags = record->ExceptionFlags;
  own->caught->arguments.assign(record->ExceptionInformation,
                                record->ExceptionInformation + record->NumberParameters);
  __builtin_longjmp(own->resume, 1);
}

}  // namespace detail

// Runs `call` under a handler of the thread's exception chain, as a host
// guards a call into a library (mingw has no __try). Returns true, with the
// exception in `caught`, when a structured exception left the call; the
// stack of the call is then abandoned and the handler chain is as before.
template <typename F>
bool catchStructured(F&& call, StructuredException& caught) {
  detail::HandlerFrame frame{};
  frame.caught = &caught;
  frame.handler = reinterpret_cast<void*>(&detail::catchingHandler);
  detail::HandlerFrame* const previous = detail::chainHead();
  frame.next = previous;
  if (__builtin_setjmp(frame.resume) == 0) {
    detail::setChainHead(&frame);
    call();
    detail::setChainHead(previous);
    return false;
  }
  detail::setChainHead(previous);
  return true;
}
#endif

// What one call did: the text written to standard error and the type name of
// the exception that left it ("" when none did). On Windows a raised
// WrapperException is the structured exception with the bridge's code, which
// the host knows by that code; `first` and `second` are then its texts.
struct Outcome {
  std::string stderrText;
  std::string thrown;
  std::string first, second;
};

template <typename F>
Outcome run(F&& call) {
  Outcome out;
  testing::internal::CaptureStderr();
#ifdef _WIN32
  StructuredException caught;
  if (catchStructured(call, caught)) {
    char code[32];
    std::snprintf(code, sizeof code, "structured exception %08lX",
                  static_cast<unsigned long>(caught.code));
    out.thrown = code;
    if (caught.code == kWrapperExceptionCode && caught.arguments.size() == 2) {
      out.thrown = "scenebridge::WrapperException";
      out.first = reinterpret_cast<const char*>(caught.arguments[0]);
      out.second = reinterpret_cast<const char*>(caught.arguments[1]);
    }
  }
#else
  try {
    call();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    out.thrown = name != nullptr ? name : type->name();
    std::free(name);
  }
#endif
  out.stderrText = testing::internal::GetCapturedStderr();
  return out;
}

// The export names of a list, without the argument bytes of the Windows
// build's callee-pops entries ("name@N").
inline std::vector<std::string> readNames(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.push_back(name.substr(0, name.find('@')));
  }
  return names;
}

// One export as the generator describes it.
struct ManifestRow {
  std::string name, pops, kind, cls, member;
  std::vector<std::string> args;  // after the object, for instance kinds
  std::string result, signature;
};

inline std::vector<ManifestRow> readManifest() {
  std::vector<ManifestRow> rows;
  std::ifstream in(SCENEBRIDGE_MANIFEST);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::istringstream fields(line);
    std::string col;
    while (std::getline(fields, col, '\t')) cols.push_back(col);
    if (cols.size() != 8) continue;
    ManifestRow row{cols[0], cols[1], cols[2], cols[3], cols[4], {}, cols[6], cols[7]};
    if (cols[5] != "-") {
      std::istringstream args(cols[5]);
      std::string a;
      while (std::getline(args, a, ',')) row.args.push_back(a);
    }
    rows.push_back(row);
  }
  return rows;
}

// A scene read from an Inventor text through the exports of `lib`.
inline void* readScene(const testsupport::HostLibrary& lib, const char* text) {
  void* in = bind<void* (*)()>(lib, "SoInput_create")();
  bind<void (*)(void*, const void*, int32_t)>(lib, "SoInput_setBuffer")(
      in, text, static_cast<int32_t>(std::strlen(text)));
  void* root = bind<void* (*)(void*)>(lib, "SoDB_readAll")(in);
  bind<void (*)(void*)>(lib, "SoInput_delete")(in);
  return root;
}

// A red cube, unlit so that its colour is exact.
constexpr const char* kRedCube =
    "#Inventor V2.1 ascii\n"
    "Separator { LightModel { model BASE_COLOR } BaseColor { rgb 1 0 0 } Cube {} }\n";

// A rotation node whose rotation is the product of the bridge's engine: a
// quarter turn about x, then one about y.
constexpr const char* kEngineScene =
    "#Inventor V2.1 ascii\n"
    "Separator { Rotation { rotation = SoRotationMultEngine {"
    " rotationA 1 0 0 1.5707963 rotationB 0 1 0 1.5707963 } . product } }\n";

// Reads the engine scene through `lib` and checks that the rotation it drives
// is the product of the two quarter turns, in that order.
inline void expectEngineEvaluates(const testsupport::HostLibrary& lib) {
  void* root = readScene(lib, kEngineScene);
  ASSERT_NE(root, nullptr);
  bind<void (*)(void*)>(lib, "SoBase_ref")(root);
  void* rotation = bind<void* (*)(void*, int32_t)>(lib, "SoGroup_getChild")(root, 0);
  void* field = bind<void* (*)(void*)>(lib, "SoRotation_getRotation")(rotation);
  void* value = bind<void* (*)(void*)>(lib, "SoSFRotation_getValue")(field);
  const auto quaternion = bind<const float* (*)(void*)>(lib, "SbRotation_getValue_Array");
  float got[4];
  std::memcpy(got, quaternion(value), sizeof got);

  const float half = std::sqrt(0.5f);
  auto make = bind<void* (*)(float, float, float, float)>(lib, "SbRotation_create_float");
  auto mult = bind<void* (*)(void*, void*)>(lib, "SbRotation_mult");
  auto release = bind<void (*)(void*)>(lib, "Wrapper_delete_StringPointer");
  void* a = make(half, 0, 0, half);
  void* b = make(0, half, 0, half);
  void* ab = mult(a, b);
  void* ba = mult(b, a);
  float expected[4], reversed[4];
  std::memcpy(expected, quaternion(ab), sizeof expected);
  std::memcpy(reversed, quaternion(ba), sizeof reversed);
  for (void* r : {a, b, ab, ba}) release(r);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << i;
  EXPECT_GT(std::fabs(expected[0] - reversed[0]) + std::fabs(expected[2] - reversed[2]), 0.5f);
  bind<void (*)(void*)>(lib, "SoBase_unref")(root);
}

// SoType values are the library's 16-bit type key.
inline int16_t typeKey(const void* type) {
  int16_t key;
  std::memcpy(&key, type, sizeof key);
  return key;
}

}  // namespace bridgetest
