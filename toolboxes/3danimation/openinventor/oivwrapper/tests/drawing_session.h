// A host's session with one loaded copy of the bridge under a display
// (Linux), for the tests that load and release it: the start, a red cube
// (unlit, so that its colour is exact) on black in an examiner viewer
// inside the hidden main window, one render, the viewer deleted, the stop.
// The frame is read back as it is drawn: a callback node after the cube
// reads the middle and a corner of the viewport from the frame buffer
// through the GL library that the bridge draws with, found among the
// bridge's own dependencies, so that the test holds none of the libraries
// the bridge brings in.
#pragma once

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "bridge_host.h"
#include "host_library.h"

namespace bridgetest {

// A connection of the test's own to the display. The X server starts over
// when its last client leaves and refuses connections meanwhile, so one
// refused is tried again for a few seconds; held while the test runs, it
// keeps the server from starting over under the test (null when there is
// no server).
inline Display* openOwnDisplay() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (Display* d = XOpenDisplay(nullptr)) return d;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// A copy of the bridge loaded by path, as the host loads it; released when
// it goes.
class LoadedBridge {
 public:
  explicit LoadedBridge(const std::string& path) {
    std::string error;
    handle_ = testsupport::openLibrary(path, error);
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + error);
  }
  ~LoadedBridge() { testsupport::closeLibrary(handle_); }
  LoadedBridge(const LoadedBridge&) = delete;
  LoadedBridge& operator=(const LoadedBridge&) = delete;

  // An export; or, for the frame read-back, a function of a library the
  // bridge depends on.
  template <typename Fn>
  Fn bind(const char* name) const {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("missing symbol ") + name);
    return reinterpret_cast<Fn>(symbol);
  }

 private:
  void* handle_ = nullptr;
};

// What the render left in the frame buffer (red, green, blue, alpha).
struct Frame {
  bool rendered = false;  // the callback ran in a GL render
  unsigned char centre[4] = {};
  unsigned char corner[4] = {};

  bool showsRedCubeOnBlack() const {
    return rendered && centre[0] > 200 && centre[1] < 50 && centre[2] < 50 && corner[0] < 50 &&
           corner[1] < 50 && corner[2] < 50;
  }
};

inline std::string describe(const Frame& f) {
  if (!f.rendered) return "nothing rendered";
  return "centre " + std::to_string(f.centre[0]) + "," + std::to_string(f.centre[1]) + "," +
         std::to_string(f.centre[2]) + ", corner " + std::to_string(f.corner[0]) + "," +
         std::to_string(f.corner[1]) + "," + std::to_string(f.corner[2]);
}

namespace detail {

struct ReadBack {
  const LoadedBridge* bridge;
  int32_t renderType;  // the GL render action's type key
  Frame* frame;
};

// The callback node's function (the library's own argument list).
inline void readBack(void* data, void* action) {
  const auto& r = *static_cast<const ReadBack*>(data);
  if (!r.bridge->bind<int32_t (*)(void*, int32_t)>("SoAction_isOfType")(action, r.renderType))
    return;
  const auto getIntegerv = r.bridge->bind<void (*)(GLenum, GLint*)>("glGetIntegerv");
  const auto readPixels = r.bridge->bind<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                                                  void*)>("glReadPixels");
  GLint viewport[4] = {};
  getIntegerv(GL_VIEWPORT, viewport);
  readPixels(viewport[0] + viewport[2] / 2, viewport[1] + viewport[3] / 2, 1, 1, GL_RGBA,
             GL_UNSIGNED_BYTE, r.frame->centre);
  readPixels(viewport[0] + 2, viewport[1] + 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, r.frame->corner);
  r.frame->rendered = true;
}

}  // namespace detail

inline Frame drawRedCube(const LoadedBridge& bridge) {
  using Void0 = void (*)();
  using Void1 = void (*)(void*);
  using Void2 = void (*)(void*, void*);
  bridge.bind<Void0>("SoWin_init")();

  Frame frame;
  void* type = bridge.bind<void* (*)()>("SoGLRenderAction_getClassTypeId")();
  int16_t key = 0;
  std::memcpy(&key, type, sizeof key);
  bridge.bind<Void1>("Wrapper_delete_StringPointer")(type);
  detail::ReadBack readBack{&bridge, static_cast<uint16_t>(key), &frame};

  void* in = bridge.bind<void* (*)()>("SoInput_create")();
  bridge.bind<void (*)(void*, const void*, int32_t)>("SoInput_setBuffer")(
      in, kRedCube, static_cast<int32_t>(std::strlen(kRedCube)));
  void* root = bridge.bind<void* (*)(void*)>("SoDB_readAll")(in);
  bridge.bind<Void1>("SoInput_delete")(in);
  if (root == nullptr) throw std::runtime_error("the scene was not read");
  bridge.bind<Void1>("SoBase_ref")(root);
  void* callback = bridge.bind<void* (*)()>("SoCallback_create")();
  bridge.bind<void (*)(void*, void (*)(void*, void*), void*)>("SoCallback_setCallback")(
      callback, &detail::readBack, &readBack);
  bridge.bind<Void2>("SoGroup_addChild")(root, callback);

  void* hidden = bridge.bind<void* (*)(int32_t)>("UbSoWinShadowWidget_getWidget")(0);
  void* viewer = bridge.bind<void* (*)(void*, int32_t, int32_t, int32_t, int32_t)>(
      "SoWinExaminerViewer_create")(hidden, 0, 0, 0, 0);
  bridge.bind<Void2>("SoWinViewer_setSceneGraph")(viewer, root);
  bridge.bind<Void1>("SoWinRenderArea_render")(viewer);
  bridge.bind<Void1>("SoWinExaminerViewer_delete")(viewer);
  bridge.bind<Void1>("SoBase_unref")(root);
  bridge.bind<Void0>("SoWin_close")();
  return frame;
}

}  // namespace bridgetest
