// Helpers for host-style tests of the plumbing, action, event and field
// exports: scenes read from text, typed binding shorthands and type checks.
#pragma once

#include <cstring>
#include <string>

#include "bridge_host.h"

namespace familytest {

using bridgetest::bind;

using Fn0 = void* (*)();
using Fn1 = void* (*)(void*);
using Fn2 = void* (*)(void*, void*);
using Int1 = int32_t (*)(void*);
using Int2 = int32_t (*)(void*, void*);
using Void1 = void (*)(void*);

inline void* call0(const char* name) { return bind<Fn0>(name)(); }
inline void* call1(const char* name, void* a) { return bind<Fn1>(name)(a); }
inline int32_t int1(const char* name, void* a) { return bind<Int1>(name)(a); }
inline void release(void* block) { bind<Void1>("Wrapper_delete_StringPointer")(block); }

// Starts every library class once per test program.
class Bridge : public testing::Test {
 protected:
  static void SetUpTestSuite() { bind<void (*)()>("SoInteraction_init")(); }
};

// A scene read from scene-file text through the bridge, referenced while the
// object lives.
class Scene {
 public:
  explicit Scene(const std::string& text) : text_(text) {
    void* in = call0("SoInput_create");
    bind<void (*)(void*, const void*, int32_t)>("SoInput_setBuffer")(
        in, text_.data(), static_cast<int32_t>(text_.size()));
    root_ = call1("SoDB_readAll", in);
    bind<Void1>("SoInput_delete")(in);
    if (root_ != nullptr) bind<Void1>("SoBase_ref")(root_);
  }
  ~Scene() {
    if (root_ != nullptr) bind<Void1>("SoBase_unref")(root_);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void* root() const { return root_; }

 private:
  std::string text_;
  void* root_ = nullptr;
};

// The library's name of a heap type value (released here).
inline std::string typeName(void* type) {
  void* name = call1("SoType_getName", type);
  std::string text = static_cast<const char*>(call1("SbName_getString", name));
  bind<Void1>("SbName_delete")(name);
  return text;
}

// The name of a heap type value's class, releasing the type value.
inline std::string takeTypeName(void* type) {
  std::string text = typeName(type);
  release(type);
  return text;
}

// The key of a heap type value, releasing it.
inline int16_t takeKey(void* type) {
  const int16_t key = bridgetest::typeKey(type);
  release(type);
  return key;
}

inline void* name(const char* text) {
  return bind<void* (*)(const char*)>("SbName_create_str")(text);
}

}  // namespace familytest
