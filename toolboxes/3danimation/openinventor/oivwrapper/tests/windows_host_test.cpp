// The bridge DLL as a Windows host meets it: the raised WrapperException as
// a structured exception the host catches, the two calling conventions at
// run time, a scene built through the exports and carried through memory,
// and the examiner viewer and hidden main window as real Win32 windows,
// drawn through WGL and read back.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bridge_host.h"
#include "windows_viewer_support.h"

namespace {

using bridgetest::bind;
using bridgetest::catchStructured;
using bridgetest::className;
using bridgetest::drawnPixel;
using bridgetest::HostWindow;
using bridgetest::settle;
using bridgetest::StructuredException;

using Fn0 = void* (*)();
using Fn1 = void* (*)(void*);
using Void0 = void (*)();
using Void1 = void (*)(void*);

void release(void* block) { bind<Void1>("Wrapper_delete_StringPointer")(block); }

// The bytes a function removed from the stack when called with `count`
// 32-bit arguments (its result goes to `result`).
uint32_t poppedBytes(void* function, const uint32_t* arguments, uint32_t count, uint32_t* result) {
  uint32_t moved, value;
  asm volatile(
      "movl %%esp, %%edi\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%esi,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%%ebx\n\t"
      "movl %%esp, %%ecx\n\t"
      "subl %%edi, %%ecx\n\t"
      "movl %%edi, %%esp\n\t"
      : "=c"(moved), "=a"(value)
      : "b"(function), "S"(arguments), "c"(count)
      : "edi", "edx", "memory", "cc");
  *result = value;
  return moved + 4 * count;
}

class WindowsHost : public testing::Test {
 protected:
  static void SetUpTestSuite() { bind<Void0>("SoInteraction_init")(); }
};

TEST_F(WindowsHost, RaisedWrapperExceptionIsAStructuredExceptionTheHostCatches) {
  void* v = bind<void* (*)(float, float, float)>("SbVec3f_create_float")(1, 2, 3);
  auto indexOf = bind<void* (*)(void*, int32_t)>("SbVec3f_indexOf");

  for (int round = 0; round < 2; ++round) {  // the process goes on, and so does the bridge
    StructuredException caught;
    void* result = reinterpret_cast<void*>(1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(catchStructured([&] { result = indexOf(v, 3); }, caught));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "runtime error : array out of index  SbVec3f_indexOf");
    EXPECT_EQ(caught.code, bridgetest::kWrapperExceptionCode);
    EXPECT_NE(caught.flags & EXCEPTION_NONCONTINUABLE, 0u);
    ASSERT_EQ(caught.arguments.size(), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(caught.arguments[0]), "array out of index");
    EXPECT_STREQ(reinterpret_cast<const char*>(caught.arguments[1]), "SbVec3f_indexOf");
    EXPECT_EQ(result, reinterpret_cast<void*>(1));
    EXPECT_EQ(indexOf(v, 1), static_cast<char*>(v) + 4);
  }

  // Another raising export, with its own texts.
  void* in = bind<Fn0>("SoInput_create")();
  StructuredException caught;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(catchStructured(
      [&] { bind<void (*)(void*, const void*, int32_t)>("SoInput_setBuffer")(in, "x", -1); },
      caught));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(caught.arguments.size(), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(caught.arguments[0]), "Array out of index");
  EXPECT_STREQ(reinterpret_cast<const char*>(caught.arguments[1]), "SoInput_setBuffer");
  bind<Void1>("SoInput_delete")(in);
  release(v);
}

TEST_F(WindowsHost, CallerPopsExportsLeaveTheirArgumentsAndOthersTakeThem) {
  void* manip = bind<Fn0>("SoClipPlaneManip_create")();
  bind<Void1>("SoBase_ref")(manip);
  const uint32_t arguments[2] = {reinterpret_cast<uint32_t>(manip), 0};
  uint32_t copy = 0;
  EXPECT_EQ(poppedBytes(bridgetest::bridge().symbol("SoClipPlaneManip_copy"), arguments, 2, &copy),
            0u);
  ASSERT_NE(copy, 0u);
  bind<Void1>("SoBase_ref")(reinterpret_cast<void*>(copy));
  bind<Void1>("SoBase_unref")(reinterpret_cast<void*>(copy));
  EXPECT_EQ(poppedBytes(bridgetest::bridge().symbol("SoNode_copy"), arguments, 2, &copy), 8u);
  ASSERT_NE(copy, 0u);
  bind<Void1>("SoBase_ref")(reinterpret_cast<void*>(copy));
  bind<Void1>("SoBase_unref")(reinterpret_cast<void*>(copy));
  // A double takes two words of the stack.
  const double seconds = 2.5;
  uint32_t words[2];
  std::memcpy(words, &seconds, sizeof words);
  uint32_t time = 0;
  EXPECT_EQ(poppedBytes(bridgetest::bridge().symbol("SbTime_create_double"), words, 2, &time), 8u);
  EXPECT_EQ(bind<double (*)(void*)>("SbTime_getValue_double")(reinterpret_cast<void*>(time)), 2.5);
  release(reinterpret_cast<void*>(time));
  bind<Void1>("SoBase_unref")(manip);
}

std::string takeText(void* block) {
  std::string text = static_cast<const char*>(block);
  release(block);
  return text;
}

TEST_F(WindowsHost, SceneBuiltThroughExportsComesBackFromMemory) {
  void* root = bind<Fn0>("SoSeparator_create")();
  bind<Void1>("SoBase_ref")(root);
  void* colour = bind<Fn0>("SoBaseColor_create")();
  void* rgb = bind<Fn0>("SoMFColor_create")();
  bind<void (*)(void*, float, float, float)>("SoMFColor_setValue_float")(rgb, 1, 0.5f, 0);
  bind<void (*)(void*, void*)>("SoBaseColor_setRGB")(colour, rgb);
  bind<Void1>("SoMFColor_delete")(rgb);
  void* cube = bind<Fn0>("SoCube_create")();
  void* width = bind<Fn0>("SoSFFloat_create")();
  bind<void (*)(void*, float)>("SoSFFloat_setValue")(width, 4);
  bind<void (*)(void*, void*)>("SoCube_setWidth")(cube, width);
  bind<Void1>("SoSFFloat_delete")(width);
  auto addChild = bind<void (*)(void*, void*)>("SoGroup_addChild");
  addChild(root, colour);
  addChild(root, cube);

  const std::string text = takeText(bind<Fn1>("SoNodeExt_getIVString")(root));
  EXPECT_EQ(text.rfind("#Inventor V2.1 ascii", 0), 0u) << text;
  EXPECT_NE(text.find("rgb 1 0.5 0"), std::string::npos) << text;
  EXPECT_NE(text.find("width 4"), std::string::npos) << text;

  int32_t size = 0;
  void* block = bind<void* (*)(void*, int32_t*)>("SoNodeExt_getSceneAsBinaryStream")(root, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_GT(size, 0);
  void* back = bind<void* (*)(void*, int32_t)>("SoNodeExt_loadSceneFromBinaryStream")(block, size);
  release(block);
  ASSERT_NE(back, nullptr);
  bind<Void1>("SoBase_ref")(back);
  EXPECT_EQ(takeText(bind<Fn1>("SoNodeExt_getIVString")(back)), text);
  bind<Void1>("SoBase_unref")(back);
  bind<Void1>("SoBase_unref")(root);
}

bool quitPending() {
  MSG msg;
  return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

// Whether the system finds a class of that name for the host's program or
// for the bridge's module.
bool classRegistered(const char* name) {
  WNDCLASSA wc;
  return GetClassInfoA(GetModuleHandleA(nullptr), name, &wc) != 0 ||
         GetClassInfoA(static_cast<HINSTANCE>(bridgetest::bridge().handle()), name, &wc) != 0;
}

class ViewerWindows : public WindowsHost {
 protected:
  static void SetUpTestSuite() { bind<Void0>("SoWin_init")(); }
};

TEST_F(ViewerWindows, HiddenMainWindowIsAHiddenTopLevelWindowOfItsClass) {
  HWND hidden = static_cast<HWND>(bind<void* (*)(int32_t)>("UbSoWinShadowWidget_getWidget")(0));
  ASSERT_TRUE(IsWindow(hidden));
  EXPECT_EQ(className(hidden), "UbSoWinShadowWidget");
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_EQ(GetWindowLongA(hidden, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(GetWindowLongA(hidden, GWL_STYLE) & WS_CHILD, 0);
  RECT r;
  GetWindowRect(hidden, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.bottom - r.top, 50);
  // The system widens a window with a caption to its smallest width.
  EXPECT_GE(r.right - r.left, 50);
  EXPECT_EQ(GetClassLongA(hidden, GCL_CBWNDEXTRA), 4);

  // A close request destroys it without a quit message; the stop
  // unregisters its class all the same, and the next start registers it
  // afresh, without a report, and makes a window.
  quitPending();
  SendMessageA(hidden, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hidden));
  EXPECT_FALSE(quitPending());
  bind<Void0>("SoWin_close")();
  EXPECT_FALSE(classRegistered("UbSoWinShadowWidget"));
  testing::internal::CaptureStderr();
  bind<Void0>("SoWin_init")();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(IsWindow(
      static_cast<HWND>(bind<void* (*)(int32_t)>("UbSoWinShadowWidget_getWidget")(0))));
}

TEST_F(ViewerWindows, ExaminerViewerDrawsItsSceneInItsContainer) {
  HostWindow host;
  void* viewer = nullptr;
  HWND container = static_cast<HWND>(
      bind<void* (*)(void**, void*)>("SoWinExaminerViewer_create_widget")(&viewer, host.get()));
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(IsWindow(container));
  EXPECT_EQ(className(container), "UbSoWinExaminerViewer");
  EXPECT_EQ(GetParent(container), host.get());
  RECT r;
  GetWindowRect(container, &r);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 421);
  HWND area = static_cast<HWND>(bind<Fn1>("SoWinFullViewer_getRenderAreaWidget")(viewer));
  ASSERT_TRUE(IsWindow(area));
  EXPECT_EQ(GetParent(area), container);

  // A red cube in front of blue.
  void* root = bridgetest::readScene(bridgetest::bridge(), bridgetest::kRedCube);
  ASSERT_NE(root, nullptr);
  bind<Void1>("SoBase_ref")(root);
  bind<void (*)(void*, void*)>("SoWinViewer_setSceneGraph")(viewer, root);
  void* blue = bind<void* (*)(float, float, float)>("SbColor_create_floatValues")(0, 0, 1);
  bind<void (*)(void*, void*)>("SoWinRenderArea_setBackgroundColor")(viewer, blue);
  release(blue);

  ShowWindow(container, SW_SHOW);
  settle();
  bind<Void1>("SoWinRenderArea_render")(viewer);
  settle();
  const COLORREF centre = drawnPixel(area, 250, 210);
  const COLORREF corner = drawnPixel(area, 2, 2);
  EXPECT_GT(GetRValue(centre), 200) << std::hex << centre;
  EXPECT_LT(GetGValue(centre), 50) << std::hex << centre;
  EXPECT_LT(GetBValue(centre), 50) << std::hex << centre;
  EXPECT_LT(GetRValue(corner), 50) << std::hex << corner;
  EXPECT_GT(GetBValue(corner), 200) << std::hex << corner;
  EXPECT_EQ(bind<int32_t (*)()>("Wrapper_glGetError")(), 0);

  // Drawn as lines, the middle of the front face shows the background.
  auto setDrawStyle = bind<void (*)(void*, int32_t, int32_t)>("SoWinViewer_setDrawStyle");
  setDrawStyle(viewer, 0, 4);  // still, lines
  bind<Void1>("SoWinRenderArea_render")(viewer);
  EXPECT_GT(GetBValue(drawnPixel(area, 250, 210)), 200);
  setDrawStyle(viewer, 0, 0);  // as is
  bind<Void1>("SoWinRenderArea_render")(viewer);
  EXPECT_GT(GetRValue(drawnPixel(area, 250, 210)), 200);

  // The viewer follows the container when the host resizes it.
  SetWindowPos(container, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
  GetClientRect(area, &r);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);

  bind<Void1>("SoWinExaminerViewer_delete")(viewer);
  EXPECT_FALSE(IsWindow(container));
  EXPECT_FALSE(IsWindow(area));
  EXPECT_FALSE(classRegistered("UbSoWinExaminerViewer"));
  quitPending();  // the container's destruction posted one
  bind<Void1>("SoBase_unref")(root);
}

// Two viewers, each with a scene of its own, in GL contexts that share no
// display lists: when one viewer goes with its scene, the other's next
// frames still show its scene (the scene library's caches of the gone scene
// are not deleted in the other viewer's context).
TEST_F(ViewerWindows, AViewerThatGoesWithItsSceneLeavesTheOthersFramesWhole) {
  struct Shown {
    HostWindow host;
    void* viewer = nullptr;
    void* root = nullptr;
    HWND area = nullptr;
  };
  auto show = [](Shown& s) {
    HWND container = static_cast<HWND>(bind<void* (*)(void**, void*)>(
        "SoWinExaminerViewer_create_widget")(&s.viewer, s.host.get()));
    s.area = static_cast<HWND>(bind<Fn1>("SoWinFullViewer_getRenderAreaWidget")(s.viewer));
    s.root = bridgetest::readScene(bridgetest::bridge(), bridgetest::kRedCube);
    bind<Void1>("SoBase_ref")(s.root);
    bind<void (*)(void*, void*)>("SoWinViewer_setSceneGraph")(s.viewer, s.root);
    ShowWindow(container, SW_SHOW);
    settle();
  };
  auto drawsItsCube = [](const Shown& s) {
    bind<Void1>("SoWinRenderArea_render")(s.viewer);
    settle();
    return GetRValue(drawnPixel(s.area, 250, 210)) > 200;
  };
  Shown first, second;
  show(first);
  show(second);
  // A few frames each, so that the scene library caches their scenes.
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_TRUE(drawsItsCube(first)) << frame;
    EXPECT_TRUE(drawsItsCube(second)) << frame;
  }
  bind<Void1>("SoWinExaminerViewer_delete")(first.viewer);
  bind<Void1>("SoBase_unref")(first.root);
  for (int frame = 0; frame < 2; ++frame) EXPECT_TRUE(drawsItsCube(second)) << frame;
  bind<Void1>("SoWinExaminerViewer_delete")(second.viewer);
  bind<Void1>("SoBase_unref")(second.root);
  quitPending();  // the containers' destruction posted them
}

// The viewer deleted from a timer while the bridge's main loop runs: the
// loop dispatches the timer through the thread's message queue, and the
// container's destruction posts the quit message that ends it.
void* viewerToDelete = nullptr;
void CALLBACK deleteViewer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  bind<Void1>("SoWinExaminerViewer_delete")(viewerToDelete);
}

TEST_F(ViewerWindows, MainLoopRunsTheQueueUntilAViewerGoes) {
  HostWindow host;
  viewerToDelete = bind<void* (*)(void*, int32_t, int32_t, int32_t, int32_t)>(
      "SoWinExaminerViewer_create")(host.get(), 0, 0, 0, 0);
  ASSERT_NE(viewerToDelete, nullptr);
  EXPECT_TRUE(classRegistered("UbSoWinExaminerViewer"));
  quitPending();
  ASSERT_NE(SetTimer(nullptr, 0, 50, deleteViewer), 0u);
  bind<Void0>("SoWin_mainLoop")();
  EXPECT_FALSE(classRegistered("UbSoWinExaminerViewer"));
  EXPECT_EQ(GetWindow(host.get(), GW_CHILD), nullptr);
}

// The stop leaves no class of the bridge registered once no window of it
// remains: a container that went with the host's window (uncounted) does not
// hold its class, and a viewer still alive at the stop holds its classes
// until it goes.
TEST_F(ViewerWindows, StopLeavesNoClassOnceItsWindowsAreGone) {
  auto create = bind<void* (*)(void*, int32_t, int32_t, int32_t, int32_t)>(
      "SoWinExaminerViewer_create");
  auto remove = bind<Void1>("SoWinExaminerViewer_delete");
  auto registered = [] {
    std::vector<std::string> names;
    for (const char* name : {"SoWinGLWidget", "UbSoWinExaminerViewer", "UbSoWinShadowWidget"})
      if (classRegistered(name)) names.emplace_back(name);
    return names;
  };
  std::optional<HostWindow> other(std::in_place);
  void* orphan = create(other->get(), 0, 0, 0, 0);
  other.reset();
  remove(orphan);
  HostWindow host;
  void* alive = create(host.get(), 0, 0, 0, 0);

  bind<Void0>("SoWin_close")();
  EXPECT_EQ(registered(), (std::vector<std::string>{"SoWinGLWidget", "UbSoWinExaminerViewer"}));
  remove(alive);
  EXPECT_EQ(registered(), std::vector<std::string>{});
  bind<Void0>("SoWin_init")();
  quitPending();
}

}  // namespace
