// Two copies of the bridge in one process (the bridge's file copied under
// another name and loaded beside it) share the one scene library. Each shows
// a viewer; one is stopped and released, and the other goes on: it draws,
// reads a scene with the bridge's own engine and evaluates it. Then the
// other is released too, and nothing of either stays behind: both are
// unloaded and so is the scene library (Windows: no thread-local storage
// slot, heap block or handle of the process is left either, cycle after
// cycle).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "bridge_host.h"
#include "library_presence.h"
#include "temp_dir.h"

#ifdef _WIN32
#include "process_counts_win32.h"
#include "windows_viewer_support.h"
#else
#include <X11/extensions/Xcomposite.h>

#include "x11_pixel.h"
#endif

namespace {

using bridgetest::bind;
using testsupport::HostLibrary;

using Void0 = void (*)();
using Void1 = void (*)(void*);

struct Rgb {
  int r, g, b;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

#ifdef _WIN32
constexpr const char* kSceneLibrary = "libCoin-80c.dll";

bool sceneLibraryLoaded() { return GetModuleHandleA(kSceneLibrary) != nullptr; }

// What a viewer's window drew, read through a GL context of the host's own.
class Frames {
 public:
  bool available() const { return true; }
  void prepare(void*, const char*) {}
  void settle() { bridgetest::settle(); }
  Rgb pixel(void* widget, const char*, int x, int y) {
    const COLORREF c = bridgetest::drawnPixel(static_cast<HWND>(widget), x, y);
    return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
  }
};
#else
constexpr const char* kSceneLibrary = "libCoin.so.80c";

bool sceneLibraryLoaded() { return testsupport::isLoaded(kSceneLibrary); }

// What a viewer's window drew, read back from the display through a
// connection of the host's own. The viewer's window is found by its title;
// its tree is kept off screen (other test programs share the display), so
// what is read back is its own.
class Frames {
 public:
  Frames() : display_(XOpenDisplay(nullptr)) {}
  ~Frames() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  bool available() const { return display_ != nullptr; }
  void prepare(void*, const char* title) {
    // Windows of the other programs on the display may go while the tree is
    // looked through: what fails on them is passed over meanwhile.
    const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const ::Window window = find(DefaultRootWindow(display_), title);
    XSync(display_, False);
    XSetErrorHandler(before);
    ASSERT_NE(window, 0u) << title;
    int event = 0, error = 0;
    if (XCompositeQueryExtension(display_, &event, &error))
      XCompositeRedirectWindow(display_, window, CompositeRedirectManual);
    XSync(display_, False);
    windows_[title] = window;
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  Rgb pixel(void*, const char* title, int x, int y) {
    int rgb[3] = {-1, -1, -1};
    displaytest::x11Pixel(display_, windows_[title], x, y, rgb);
    return Rgb{rgb[0], rgb[1], rgb[2]};
  }

 private:
  ::Window find(::Window under, const char* title) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, under, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        if (std::strcmp(name, title) == 0) found = children[i];
        XFree(name);
      }
      if (found == 0) found = find(children[i], title);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* display_;
  std::map<std::string, ::Window> windows_;
};
#endif

// One copy's session as a host runs it: the start, a plane viewer in a
// window of its own (titled after the copy) showing a red cube on the
// copy's own background, and the stop.
class Session {
 public:
  Session(const HostLibrary& lib, Frames& frames, const char* title, float red, float green,
          float blue)
      : lib_(lib), frames_(frames), title_(title) {
    bind<Void0>(lib_, "SoWin_init")();
    viewer_ = bind<void* (*)(void*, const char*, int32_t, int32_t, int32_t)>(
        lib_, "SoWinPlaneViewer_create")(nullptr, title, 0, 3, 0);
    scene_ = bridgetest::readScene(lib_, bridgetest::kRedCube);
    bind<Void1>(lib_, "SoBase_ref")(scene_);
    bind<void (*)(void*, void*)>(lib_, "SoWinViewer_setSceneGraph")(viewer_, scene_);
    void* colour =
        bind<void* (*)(float, float, float)>(lib_, "SbColor_create_floatValues")(red, green, blue);
    bind<void (*)(void*, void*)>(lib_, "SoWinRenderArea_setBackgroundColor")(viewer_, colour);
    bind<Void1>(lib_, "Wrapper_delete_StringPointer")(colour);
    widget_ = bind<void* (*)(void*)>(lib_, "SoWinComponent_getWidget")(viewer_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { close(); }

  void show() {
    frames_.prepare(widget_, title_);
    bind<Void1>(lib_, "SoWinComponent_show")(viewer_);
    frames_.settle();
  }

  // Draws and reads the frame back: the cube at the centre, the background
  // at a corner.
  void expectDrawn(const Rgb& background) {
    bind<Void1>(lib_, "SoWinRenderArea_render")(viewer_);
    frames_.settle();
    const Rgb centre = frames_.pixel(widget_, title_, 250, 200);
    const Rgb corner = frames_.pixel(widget_, title_, 3, 3);
    EXPECT_TRUE(centre.r > 200 && centre.g < 50 && centre.b < 50) << title_ << " centre " << centre;
    EXPECT_TRUE(std::abs(corner.r - background.r) < 30 && std::abs(corner.g - background.g) < 30 &&
                std::abs(corner.b - background.b) < 30)
        << title_ << " corner " << corner;
  }

  void close() {
    if (viewer_ == nullptr) return;
    bind<Void1>(lib_, "SoWinRenderArea_delete")(viewer_);
    bind<Void1>(lib_, "SoBase_unref")(scene_);
    bind<Void0>(lib_, "SoWin_close")();
    viewer_ = nullptr;
  }

 private:
  const HostLibrary& lib_;
  Frames& frames_;
  const char* title_;
  void* viewer_ = nullptr;
  void* scene_ = nullptr;
  void* widget_ = nullptr;
};

// The copy's file (the bridge's, under another name) in a folder of its own.
class BridgeCopies : public testing::Test {
 protected:
  void SetUp() override {
    if (!Frames().available()) GTEST_SKIP() << "no display";
    const HostLibrary original("libscenebridge.so");
    copy_ = dir_.file(testsupport::platformFileName("libscenebridge2.so"));
    std::filesystem::copy_file(original.path(), copy_);
  }

  // Loads the bridge and its copy, shows a viewer of each (the copy starts
  // first), stops and releases the bridge, then has the copy draw and
  // evaluate the engine read from a scene, and releases the copy.
  void cycle() {
    Frames frames;
    ASSERT_TRUE(frames.available());
    std::optional<HostLibrary> first(std::in_place, "libscenebridge.so");
    std::optional<HostLibrary> second(std::in_place, HostLibrary::Path{copy_});
    const std::string firstPath = first->path();
    {
      Session two(*second, frames, "bridge copy 2", 0, 1, 0);
      {
        Session one(*first, frames, "bridge copy 1", 0, 0, 1);
        one.show();
        two.show();
        ASSERT_NO_FATAL_FAILURE(one.expectDrawn(Rgb{0, 0, 255}));
        ASSERT_NO_FATAL_FAILURE(two.expectDrawn(Rgb{0, 255, 0}));
      }
      first.reset();
      ASSERT_FALSE(testsupport::isLoaded(firstPath));
      ASSERT_TRUE(sceneLibraryLoaded());

      ASSERT_NO_FATAL_FAILURE(two.expectDrawn(Rgb{0, 255, 0}));
      ASSERT_NO_FATAL_FAILURE(bridgetest::expectEngineEvaluates(*second));
    }
    second.reset();
    EXPECT_FALSE(testsupport::isLoaded(copy_));
    EXPECT_FALSE(sceneLibraryLoaded());
  }

  testsupport::TempDir dir_{"scenebridge_copies_"};
  std::string copy_;
};

#ifdef _WIN32
// After a first cycle (which takes what stays for the process) every cycle
// leaves the counts as they were, but for the small blocks the scene
// library keeps of each start and finish (as the repeated-load test allows
// the bridge), and of each GL context it drew in (measured the same with a
// single copy, before and after the copies shared the library).
TEST_F(BridgeCopies, OneReleasedTheOtherGoesOnAndNothingOfEitherStays) {
  ASSERT_NO_FATAL_FAILURE(cycle());
  ASSERT_NO_FATAL_FAILURE(testsupport::holdSystemLibraries());
  constexpr int kCycles = 1;
  constexpr long kBlocksPerCycle = 16 + 2 * 12;
  constexpr long kBytesPerCycle = 2048 + 2 * 3584;
  const testsupport::ProcessCounts before = testsupport::countNow();
  for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i + 1;
  const testsupport::ProcessCounts after = testsupport::countNow();
  EXPECT_EQ(after.freeSlots, before.freeSlots) << "before: " << before << "\nafter: " << after;
  EXPECT_LE(after.heapBlocks - before.heapBlocks, kBlocksPerCycle * kCycles)
      << "before: " << before << "\nafter: " << after;
  EXPECT_LE(after.heapBytes - before.heapBytes, kBytesPerCycle * kCycles)
      << "before: " << before << "\nafter: " << after;
  EXPECT_EQ(after.handles, before.handles) << "before: " << before << "\nafter: " << after;
}
#else
TEST_F(BridgeCopies, OneReleasedTheOtherGoesOnAndNothingOfEitherStays) {
  ASSERT_NO_FATAL_FAILURE(cycle());
}
#endif

}  // namespace
