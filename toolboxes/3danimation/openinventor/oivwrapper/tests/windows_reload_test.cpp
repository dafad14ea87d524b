// The bridge stopped and released by a host, then loaded again: each copy
// registers its window classes under its own module, none of the released
// copy stays registered with the system (for the host's program or for the
// released module), and a copy loaded at another address, while the old
// one's range is taken, shows a viewer that draws. Released with a viewer
// still open, in each order a host may leave it in, the bridge takes its
// windows with it, and the host's message loop goes on.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "library_presence.h"
#include "windows_viewer_support.h"

namespace {

using bridgetest::bind;
using testsupport::HostLibrary;

using Void0 = void (*)();
using Void1 = void (*)(void*);

constexpr const char* kBridgeClasses[] = {"SoWinGLWidget", "UbSoWinExaminerViewer",
                                          "UbSoWinShadowWidget"};

// The bridge's classes that the system finds for a module instance.
std::vector<std::string> classesFor(HINSTANCE instance) {
  std::vector<std::string> found;
  for (const char* name : kBridgeClasses) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExA(instance, name, &wc) != 0) found.emplace_back(name);
  }
  return found;
}

// The address range a loaded module takes.
SIZE_T imageSize(HMODULE module) {
  const auto* base = reinterpret_cast<const char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew)
      ->OptionalHeader.SizeOfImage;
}

// A host's session with one copy of the bridge: the start, an examiner
// viewer in the host's window showing a red cube on blue, drawn and read
// back, the viewer deleted, the stop.
void showRedCube(const HostLibrary& lib, HWND host) {
  bind<Void0>(lib, "SoWin_init")();
  void* viewer = nullptr;
  HWND container = static_cast<HWND>(bind<void* (*)(void**, void*)>(
      lib, "SoWinExaminerViewer_create_widget")(&viewer, host));
  ASSERT_NE(viewer, nullptr);
  HWND area =
      static_cast<HWND>(bind<void* (*)(void*)>(lib, "SoWinFullViewer_getRenderAreaWidget")(viewer));
  EXPECT_TRUE(IsWindow(area));
  EXPECT_EQ(bridgetest::className(area), "SoWinGLWidget");
  // The classes are this copy's own, none the host program's.
  EXPECT_EQ(classesFor(static_cast<HINSTANCE>(lib.handle())),
            std::vector<std::string>(std::begin(kBridgeClasses), std::end(kBridgeClasses)));
  EXPECT_EQ(classesFor(GetModuleHandleA(nullptr)), std::vector<std::string>{});
  void* size = bind<void* (*)(void*)>(lib, "SoWinComponent_getSize")(viewer);
  int16_t extent[2] = {0, 0};
  std::memcpy(extent, size, sizeof extent);
  bind<Void1>(lib, "Wrapper_delete_StringPointer")(size);
  EXPECT_EQ(extent[0], 500);
  EXPECT_EQ(extent[1], 421);

  void* root = bridgetest::readScene(lib, bridgetest::kRedCube);
  ASSERT_NE(root, nullptr);
  bind<Void1>(lib, "SoBase_ref")(root);
  bind<void (*)(void*, void*)>(lib, "SoWinViewer_setSceneGraph")(viewer, root);
  void* blue = bind<void* (*)(float, float, float)>(lib, "SbColor_create_floatValues")(0, 0, 1);
  bind<void (*)(void*, void*)>(lib, "SoWinRenderArea_setBackgroundColor")(viewer, blue);
  bind<Void1>(lib, "Wrapper_delete_StringPointer")(blue);
  ShowWindow(container, SW_SHOW);
  bridgetest::settle();
  bind<Void1>(lib, "SoWinRenderArea_render")(viewer);
  bridgetest::settle();
  const COLORREF centre = bridgetest::drawnPixel(area, 250, 210);
  const COLORREF corner = bridgetest::drawnPixel(area, 2, 2);
  EXPECT_GT(GetRValue(centre), 200) << std::hex << centre;
  EXPECT_LT(GetBValue(centre), 50) << std::hex << centre;
  EXPECT_LT(GetRValue(corner), 50) << std::hex << corner;
  EXPECT_GT(GetBValue(corner), 200) << std::hex << corner;

  bind<Void1>(lib, "SoWinExaminerViewer_delete")(viewer);
  bind<Void1>(lib, "SoBase_unref")(root);
  bind<Void0>(lib, "SoWin_close")();
  bridgetest::settle();  // takes the quit message the container left
}

TEST(BridgeReleased, LeavesNoClassAndACopyElsewhereDraws) {
  bridgetest::HostWindow host;
  std::optional<HostLibrary> lib(std::in_place, "libscenebridge.so");
  const std::string path = lib->path();
  const auto old = static_cast<HMODULE>(lib->handle());
  const SIZE_T range = imageSize(old);
  ASSERT_NO_FATAL_FAILURE(showRedCube(*lib, host.get()));
  lib.reset();
  ASSERT_FALSE(testsupport::isLoaded(path));

  EXPECT_EQ(classesFor(GetModuleHandleA(nullptr)), std::vector<std::string>{});
  EXPECT_EQ(classesFor(old), std::vector<std::string>{});

  // The host takes the old range: the next copy lands elsewhere.
  void* taken = VirtualAlloc(old, range, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(taken, static_cast<void*>(old));
  lib.emplace("libscenebridge.so");
  EXPECT_NE(static_cast<HMODULE>(lib->handle()), old);
  EXPECT_NO_FATAL_FAILURE(showRedCube(*lib, host.get()));
  lib.reset();
  VirtualFree(taken, 0, MEM_RELEASE);
}

// Faults while the host's loop dispatches: counted, and left to the
// system's handling (which, under Wine, goes on with the next message).
LONG faults = 0;
LONG CALLBACK countFault(EXCEPTION_POINTERS* e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION)
    InterlockedIncrement(&faults);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The host's message loop for `ms` milliseconds: each pass hands every
// queued message to its window, then waits a little. False when the queue
// never ran empty (the loop would not return).
bool hostLoopReturns(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != WM_QUIT) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      if (Clock::now() > end + std::chrono::seconds(2)) return false;
    }
    if (Clock::now() > end) return true;
    Sleep(10);
  }
}

BOOL CALLBACK collectWindow(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<std::string>*>(found)->push_back(bridgetest::className(window));
  EnumChildWindows(window, collectWindow, found);
  return TRUE;
}

// The classes of this thread's windows and all their children.
std::vector<std::string> threadWindowClasses() {
  std::vector<std::string> found;
  EnumThreadWindows(GetCurrentThreadId(), collectWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

enum class LeftOpen {
  kViewer,          // released with a viewer open, never stopped
  kViewerStopped,   // the stop (SoWin_close) called, the viewer still open
  kBetweenDraws,    // released between two draws, the next one queued
};

class ReleasedWithAViewerOpen : public testing::TestWithParam<LeftOpen> {};

TEST_P(ReleasedWithAViewerOpen, TakesItsWindowsAndTheHostsLoopGoesOn) {
  bridgetest::HostWindow host;
  std::optional<HostLibrary> lib(std::in_place, "libscenebridge.so");
  bind<Void0>(*lib, "SoWin_init")();
  void* viewer = nullptr;
  HWND container = static_cast<HWND>(bind<void* (*)(void**, void*)>(
      *lib, "SoWinExaminerViewer_create_widget")(&viewer, host.get()));
  ASSERT_NE(viewer, nullptr);
  HWND area = static_cast<HWND>(
      bind<void* (*)(void*)>(*lib, "SoWinFullViewer_getRenderAreaWidget")(viewer));
  HWND hidden = static_cast<HWND>(bind<void* (*)(int32_t)>(*lib, "UbSoWinShadowWidget_getWidget")(0));
  void* root = bridgetest::readScene(*lib, bridgetest::kRedCube);
  bind<Void1>(*lib, "SoBase_ref")(root);
  bind<void (*)(void*, void*)>(*lib, "SoWinViewer_setSceneGraph")(viewer, root);
  ShowWindow(container, SW_SHOW);
  bridgetest::settle();
  bind<Void1>(*lib, "SoWinRenderArea_render")(viewer);
  switch (GetParam()) {
    case LeftOpen::kViewer:
      break;
    case LeftOpen::kViewerStopped:
      bind<Void0>(*lib, "SoWin_close")();
      break;
    case LeftOpen::kBetweenDraws:
      // The next draw is on its way: a new size for the viewer and a part
      // of its window to paint again.
      SetWindowPos(container, nullptr, 0, 0, 400, 300, SWP_NOZORDER);
      InvalidateRect(area, nullptr, FALSE);
      break;
  }
  lib.reset();  // the scene (the host's reference) goes with the library

  MSG quit;
  EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
      << "the release ends the host's loop";
  faults = 0;
  void* handler = AddVectoredExceptionHandler(1, countFault);
  const bool returned = hostLoopReturns(500);
  RemoveVectoredExceptionHandler(handler);
  EXPECT_TRUE(returned);
  EXPECT_EQ(faults, 0);
  for (HWND window : {container, area, hidden}) EXPECT_FALSE(IsWindow(window));
  for (const std::string& name : threadWindowClasses()) {
    for (const char* ours : kBridgeClasses) EXPECT_NE(name, ours);
  }
  EXPECT_TRUE(IsWindow(host.get()));
  EXPECT_TRUE(hostLoopReturns(0));  // the host's own window still takes its messages
}

INSTANTIATE_TEST_SUITE_P(Orders, ReleasedWithAViewerOpen,
                         testing::Values(LeftOpen::kViewer, LeftOpen::kViewerStopped,
                                         LeftOpen::kBetweenDraws),
                         [](const testing::TestParamInfo<LeftOpen>& info) {
                           switch (info.param) {
                             case LeftOpen::kViewer: return std::string("ViewerOpen");
                             case LeftOpen::kViewerStopped: return std::string("StoppedViewerOpen");
                             case LeftOpen::kBetweenDraws: return std::string("BetweenTwoDraws");
                           }
                           return std::string();
                         });

}  // namespace
