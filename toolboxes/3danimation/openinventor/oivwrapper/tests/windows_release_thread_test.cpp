// The bridge released from a thread that does not own its windows. The
// host's UI thread (the test's main thread) makes a window with an examiner
// viewer in it, or a viewer in a window of its own, and draws; a second
// thread releases the bridge while the UI thread pumps its messages, waits
// for that thread, or is in the middle of a paint of the viewer. Nobody
// answers message boxes here: the release must show none, wait for nobody,
// and return; the bridge stays loaded, and the host's windows and the
// viewer go on repainting.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "step_deadline_win32.h"
#include "temp_dir.h"
#include "windows_viewer_support.h"

namespace {

using Void0 = void(CALLEE_POPS*)();
using Void1 = void(CALLEE_POPS*)(void*);

constexpr DWORD kReleaseDeadlineMs = 60000;

// Message boxes of this process, seen (never answered) by a thread of their
// own.
class BoxWatch {
 public:
  BoxWatch() { thread_ = CreateThread(nullptr, 0, watch, this, 0, nullptr); }
  ~BoxWatch() {
    stop_ = true;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  BoxWatch(const BoxWatch&) = delete;
  BoxWatch& operator=(const BoxWatch&) = delete;
  int seen() const { return seen_; }

 private:
  static BOOL CALLBACK check(HWND window, LPARAM self) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char kind[32] = {};
    GetClassNameA(window, kind, sizeof kind);
    if (process == GetCurrentProcessId() && std::string(kind) == "#32770" &&
        IsWindowVisible(window)) {
      char caption[256] = {};
      GetWindowTextA(window, caption, sizeof caption);
      std::fprintf(stderr, "message box: [%s]\n", caption);
      ++reinterpret_cast<BoxWatch*>(self)->seen_;
      ShowWindow(window, SW_HIDE);  // counted once; left unanswered
    }
    return TRUE;
  }
  static DWORD WINAPI watch(void* self) {
    auto* box = static_cast<BoxWatch*>(self);
    while (!box->stop_) {
      EnumWindows(check, reinterpret_cast<LPARAM>(box));
      Sleep(5);
    }
    return 0;
  }

  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
};

// A release that never returns leaves nothing to test after it: the
// program ends at once, failed.
void endIfStuck(DWORD waited, const char* what) {
  if (waited == WAIT_OBJECT_0) return;
  std::fprintf(stderr, "%s: the release did not return within %lu ms\n", what,
               static_cast<unsigned long>(kReleaseDeadlineMs));
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
}

DWORD WINAPI releaseLibrary(void* module) {
  FreeLibrary(static_cast<HMODULE>(module));
  return 0;
}

HANDLE startRelease(HMODULE module) {
  return CreateThread(nullptr, 0, releaseLibrary, module, 0, nullptr);
}

// What the UI thread does while the second thread releases the bridge.
enum class UiThread { Pumps, Waits, Paints };

struct ReleaseCase {
  const char* name;
  bool ownTopLevel;  // the viewer in a window of its own, else in the host's
  UiThread ui;
};

// The release that the viewer's paint starts (from the render action's
// abort callback, asked at each node) and waits for, once.
struct PaintRelease {
  HMODULE module = nullptr;
  bool done = false;
};

int CALLER_POPS releaseDuringPaint(void* data) {
  auto* paint = static_cast<PaintRelease*>(data);
  if (!paint->done) {
    paint->done = true;
    HANDLE thread = startRelease(paint->module);
    endIfStuck(WaitForSingleObject(thread, kReleaseDeadlineMs), "during a paint");
    CloseHandle(thread);
  }
  return 0;  // go on drawing
}

// Handles the UI thread's messages for a while; true when its queue is
// empty at the end.
bool pumpFor(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  MSG msg;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(10);
  }
  int left = 0;
  while (left < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ++left;
  }
  return left < 1000;
}

bool drawsRedCube(HWND area) {
  RECT client;
  GetClientRect(area, &client);
  const COLORREF centre = bridgetest::drawnPixel(area, client.right / 2, client.bottom / 2);
  return GetRValue(centre) > 200 && GetBValue(centre) < 50;
}

class ReleasedFromAnotherThread : public testing::TestWithParam<ReleaseCase> {
 protected:
  void SetUp() override {
    // A copy of the bridge of its own for each case (one that stays loaded
    // stays for the rest of the process), with the scene library's DLL
    // beside it, which nothing else holds (the first case's copy loads it).
    path_ = dir_.file(std::string("scenebridge_") + GetParam().name + ".dll");
    std::filesystem::copy_file(testsupport::libraryPath("libscenebridge.so"), path_);
    std::filesystem::copy_file(testsupport::libraryDir() + "\\libCoin-80c.dll",
                               dir_.file("libCoin-80c.dll"));
  }

  template <typename Fn>
  Fn bind(const char* name) {
    auto* f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    if (f == nullptr) ADD_FAILURE() << "no export " << name;
    return f;
  }

  void TearDown() override { closing_.reset(); }

  testsupport::TempDir dir_{"scenebridge_release_thread_"};
  std::string path_;
  HMODULE module_ = nullptr;
  // The case's windows closed as it ends (the host's window goes with the
  // case's locals): the system may have another program's window made the
  // active one then, and wait on that program.
  std::optional<testsupport::StepDeadline> closing_;
};

TEST_P(ReleasedFromAnotherThread, ReturnsWithoutABoxAndTheWindowsGoOn) {
  const ReleaseCase& c = GetParam();
  BoxWatch boxes;
  bridgetest::HostWindow host;
  module_ = LoadLibraryExA(path_.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module_, nullptr);

  bind<Void0>("SoWin_init")();
  void* viewer = nullptr;
  HWND frame = nullptr;  // the window the viewer lives in
  if (c.ownTopLevel) {
    viewer = bind<void*(CALLEE_POPS*)(void*, const char*, int32_t, int32_t, int32_t)>(
        "SoWinPlaneViewer_create")(nullptr, c.name, 0, 3, 0);
  } else {
    frame = static_cast<HWND>(bind<void*(CALLEE_POPS*)(void**, void*)>(
        "SoWinExaminerViewer_create_widget")(&viewer, host.get()));
  }
  ASSERT_NE(viewer, nullptr);
  HWND area = static_cast<HWND>(bind<void*(CALLEE_POPS*)(void*)>(
      "SoWinFullViewer_getRenderAreaWidget")(viewer));
  if (c.ownTopLevel) frame = GetAncestor(area, GA_ROOT);
  void* scene = nullptr;
  {
    void* in = bind<void*(CALLEE_POPS*)()>("SoInput_create")();
    bind<void(CALLEE_POPS*)(void*, const void*, int32_t)>("SoInput_setBuffer")(
        in, bridgetest::kRedCube, static_cast<int32_t>(std::strlen(bridgetest::kRedCube)));
    scene = bind<void*(CALLEE_POPS*)(void*)>("SoDB_readAll")(in);
    bind<Void1>("SoInput_delete")(in);
  }
  ASSERT_NE(scene, nullptr);
  bind<Void1>("SoBase_ref")(scene);
  bind<void(CALLEE_POPS*)(void*, void*)>("SoWinViewer_setSceneGraph")(viewer, scene);
  if (c.ownTopLevel)
    bind<Void1>("SoWinComponent_show")(viewer);
  else
    ShowWindow(frame, SW_SHOW);
  bridgetest::settle();
  bind<Void1>("SoWinRenderArea_render")(viewer);
  bridgetest::settle();
  ASSERT_TRUE(drawsRedCube(area));

  switch (c.ui) {
    case UiThread::Pumps: {
      HANDLE thread = startRelease(module_);
      const DWORD start = GetTickCount();
      DWORD waited = WAIT_TIMEOUT;
      while (GetTickCount() - start < kReleaseDeadlineMs) {
        waited = MsgWaitForMultipleObjects(1, &thread, FALSE, 50, QS_ALLINPUT);
        if (waited == WAIT_OBJECT_0) break;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
      }
      endIfStuck(waited, c.name);
      CloseHandle(thread);
      break;
    }
    case UiThread::Waits: {
      HANDLE thread = startRelease(module_);
      endIfStuck(WaitForSingleObject(thread, kReleaseDeadlineMs), c.name);
      CloseHandle(thread);
      break;
    }
    case UiThread::Paints: {
      PaintRelease paint{module_};
      void* action = bind<void*(CALLEE_POPS*)(void*)>("SoWinRenderArea_getGLRenderAction")(viewer);
      bind<void(CALLEE_POPS*)(void*, void*, void*)>("SoGLRenderAction_setAbortCallback")(
          action, reinterpret_cast<void*>(&releaseDuringPaint), &paint);
      RedrawWindow(area, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      ASSERT_TRUE(paint.done) << "the paint never asked the callback";
      break;
    }
  }
  // Released by the host, the bridge took nothing down under the UI thread.
  EXPECT_EQ(boxes.seen(), 0);
  EXPECT_NE(GetModuleHandleA(path_.c_str()), nullptr);
  EXPECT_TRUE(IsWindow(area));

  // The host's window is resized and repainted, and so is the viewer: their
  // procedures run, the queue empties, and the viewer still draws its scene.
  SetWindowPos(host.get(), nullptr, 0, 0, 700, 520, SWP_NOMOVE | SWP_NOZORDER);
  if (c.ownTopLevel) SetWindowPos(frame, nullptr, 0, 0, 420, 380, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(host.get(), nullptr, TRUE);
  InvalidateRect(area, nullptr, TRUE);
  EXPECT_TRUE(pumpFor(300)) << "the host's queue never empties";
  EXPECT_FALSE(GetUpdateRect(host.get(), nullptr, FALSE)) << "the host's window did not repaint";
  EXPECT_FALSE(GetUpdateRect(area, nullptr, FALSE)) << "the viewer did not repaint";
  EXPECT_TRUE(drawsRedCube(area));
  EXPECT_EQ(boxes.seen(), 0);

  // The viewer's own window is closed as a user closes it (the examiner's
  // goes with the host's window): none is left for the next case to paint.
  closing_.emplace(std::string("closing the windows of case ") + c.name, 120);
  if (c.ownTopLevel) {
    DestroyWindow(frame);
    EXPECT_TRUE(pumpFor(100));
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostPatterns, ReleasedFromAnotherThread,
    testing::Values(ReleaseCase{"pumps", false, UiThread::Pumps},
                    ReleaseCase{"waits", false, UiThread::Waits},
                    ReleaseCase{"own_window_pumps", true, UiThread::Pumps},
                    ReleaseCase{"own_window_waits", true, UiThread::Waits},
                    ReleaseCase{"during_paint", false, UiThread::Paints},
                    ReleaseCase{"own_window_during_paint", true, UiThread::Paints}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

}  // namespace
