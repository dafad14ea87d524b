// Helpers for the in-process tests of the node, engine, manipulator and VRML
// exports and the scene-file functions: the library started once, reference
// holders for the scene objects the exports make, and a capture of what one
// call wrote and raised.
#pragma once

#include <gtest/gtest.h>

#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/misc/SoBase.h>
#include <Inventor/nodekits/SoNodeKit.h>

#include <string>

#include "scenebridge_api.h"
#include "wrapper_support.h"

namespace familytest {

class LibraryStarted : public testing::Environment {
 public:
  void SetUp() override {
    SoDB::init();
    SoNodeKit::init();
    SoInteraction::init();
  }
};

// Keeps a scene object (made with reference count 0) alive for the test's
// scope, as the host does with its reference exports.
template <typename T>
class Held {
 public:
  explicit Held(void* object) : object_(static_cast<T*>(object)) { object_->ref(); }
  ~Held() { object_->unref(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return object_; }
  T* get() const { return object_; }
  operator T*() const { return object_; }

 private:
  T* object_;
};

// What one call wrote to standard error and whether the bridge's exception
// left it.
struct Outcome {
  std::string stderrText;
  bool raised = false;
};

template <typename F>
Outcome run(F&& call) {
  Outcome out;
  testing::internal::CaptureStderr();
  try {
    call();
  } catch (const scenebridge::WrapperException&) {
    out.raised = true;
  }
  out.stderrText = testing::internal::GetCapturedStderr();
  return out;
}

inline std::string raisedText(const char* message, const char* label) {
  return std::string("runtime error : ") + message + "  " + label;
}

}  // namespace familytest
