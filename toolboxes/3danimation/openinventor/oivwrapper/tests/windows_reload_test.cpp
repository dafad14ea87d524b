// The bridge stopped and released by a host, then loaded again: each copy
// registers its window classes under its own module, none of the released
// copy stays registered with the system (for the host's program or for the
// released module), and a copy loaded at another address, while the old
// one's range is taken, shows a viewer that draws.
#include <windows.h>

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

}  // namespace
