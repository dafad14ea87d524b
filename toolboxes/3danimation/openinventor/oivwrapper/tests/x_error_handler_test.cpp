// The host's X error handler across a load and release of the bridge
// (Linux): the host's own failing requests reach the handler the host has,
// while the bridge is loaded, after it is released in the documented order
// (viewer deleted, SoWin_close, release), and with two copies of the bridge
// loaded and released in either order; with Xlib's own handler the host's
// error ends the process as Xlib ends it. Each case runs in a process of its
// own, so a jump into released code shows as that process's death.
#include <gtest/gtest.h>
// X11 after the test framework: Xlib defines macros (None, Bool) it uses.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "drawing_session.h"
#include "temp_dir.h"

namespace {

using bridgetest::LoadedBridge;

constexpr ::Window kNoWindow = 0x7fffff01;  // no such window on the server

// The handler of the host.
int hostErrors = 0;
XErrorEvent lastHostError{};

int hostHandler(Display*, XErrorEvent* event) {
  ++hostErrors;
  lastHostError = *event;
  return 0;
}

// The host's own connection.
Display* openHostDisplay() {
  Display* host = XOpenDisplay(nullptr);
  if (host != nullptr) return host;
  std::fprintf(stderr, "the host's connection could not be opened\n");
  std::_Exit(4);
}

// The host maps a window that does not exist, on its own connection, and
// waits for the answer.
void failingHostRequest(Display* host) {
  XMapWindow(host, kNoWindow);
  XSync(host, False);
}

// Ends the process of a case: 0 when the host's handler has heard exactly
// `expected` errors so far, each the failed map of a window that does not
// exist; otherwise what it heard goes to standard error.
void checkHostHeard(int expected, const char* when) {
  if (hostErrors == expected &&
      (expected == 0 || (lastHostError.error_code == BadWindow &&
                         lastHostError.request_code == X_MapWindow &&
                         lastHostError.resourceid == kNoWindow)))
    return;
  std::fprintf(stderr,
               "%s: the host's handler heard %d errors (expected %d), the last %d of request %d\n",
               when, hostErrors, expected, lastHostError.error_code, lastHostError.request_code);
  std::_Exit(2);
}

void drawWith(const LoadedBridge& bridge, const char* which) {
  const bridgetest::Frame frame = bridgetest::drawRedCube(bridge);
  if (frame.showsRedCubeOnBlack()) return;
  std::fprintf(stderr, "%s did not draw: %s\n", which, describe(frame).c_str());
  std::_Exit(3);
}

class XErrorHandler : public testing::Test {
 protected:
  // Each case is forked from this process before it loads anything; the
  // connection this process holds only keeps the server from starting over
  // (when its last client leaves) while a case connects.
  static void SetUpTestSuite() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') held_ = bridgetest::openOwnDisplay();
  }
  static void TearDownTestSuite() {
    if (held_ != nullptr) XCloseDisplay(held_);
    held_ = nullptr;
  }
  void SetUp() override {
    if (held_ == nullptr) GTEST_SKIP() << "no display";
  }
  static std::string bridgePath() { return testsupport::libraryPath("libscenebridge.so"); }

 private:
  static Display* held_;
};
Display* XErrorHandler::held_ = nullptr;

// The host's own handler hears the host's failing request while the bridge
// is loaded (the host's connection and the bridge's both in use) and once
// it is released.
class HostsHandler : public XErrorHandler, public testing::WithParamInterface<bool> {};

TEST_P(HostsHandler, HearsTheHostsFailingRequest) {
  const bool released = GetParam();
  EXPECT_EXIT(
      {
        Display* host = openHostDisplay();
        XSetErrorHandler(hostHandler);
        std::optional<LoadedBridge> bridge(std::in_place, bridgePath());
        drawWith(*bridge, "the bridge");
        if (released) bridge.reset();
        failingHostRequest(host);
        checkHostHeard(1, released ? "released" : "loaded");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Bridge, HostsHandler, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Released" : "Loaded");
                         });

TEST_F(XErrorHandler, XlibsOwnHandlerEndsTheHostAfterRelease) {
  EXPECT_EXIT(
      {
        Display* host = openHostDisplay();
        { drawWith(LoadedBridge(bridgePath()), "the bridge"); }
        failingHostRequest(host);
        std::_Exit(0);  // not reached: Xlib's handler ends the process
      },
      testing::ExitedWithCode(1), "BadWindow.*X_MapWindow");
}

// The bridge copied under another name and loaded beside it: each copy
// draws, and the host's errors reach the host whichever copy goes first.
class TwoCopies : public XErrorHandler, public testing::WithParamInterface<bool> {};

TEST_P(TwoCopies, HostsHandlerHearsItsErrorsAsEitherCopyGoes) {
  const bool copyGoesFirst = GetParam();
  const testsupport::TempDir dir("scenebridge_copy_");
  const std::string copy = dir.file("libscenebridge_copy.so");
  std::filesystem::copy_file(bridgePath(), copy);
  EXPECT_EXIT(
      {
        Display* host = openHostDisplay();
        XSetErrorHandler(hostHandler);
        std::optional<LoadedBridge> first(std::in_place, bridgePath());
        std::optional<LoadedBridge> second(std::in_place, copy);
        drawWith(*first, "the bridge");
        drawWith(*second, "the copy");
        failingHostRequest(host);
        checkHostHeard(1, "both loaded");
        std::optional<LoadedBridge>& goesFirst = copyGoesFirst ? second : first;
        std::optional<LoadedBridge>& staysLoaded = copyGoesFirst ? first : second;
        goesFirst.reset();
        failingHostRequest(host);
        checkHostHeard(2, "one released");
        drawWith(*staysLoaded, "the copy left");
        staysLoaded.reset();
        failingHostRequest(host);
        checkHostHeard(3, "both released");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(ReleaseOrders, TwoCopies, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "CopyFirst" : "BridgeFirst");
                         });

}  // namespace
