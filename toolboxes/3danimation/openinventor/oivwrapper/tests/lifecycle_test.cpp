// Module lifecycle through the exports, as the host calls them, in one fresh
// process (the tests run in order and build on each other): the version
// text, repeated and stopped starts, and the hidden main window.
#include <cstdio>
#include <filesystem>

#include "bridge_host.h"
#include "temp_dir.h"

namespace {

using bridgetest::bind;
using Fn = void (*)();

std::string versionText() {
  auto get = bind<char* (*)()>("Wrapper_getVersion_String");
  char* block = get();
  std::string text = block;
  bind<void (*)(void*)>("Wrapper_delete_StringPointer")(block);
  return text;
}

std::string expectedText(bool interaction, bool nodeKits, bool database) {
  auto line = [](const char* label, bool ready) {
    return std::string(label) + (ready ? " true \n" : " false");
  };
  return "\nbased on Coin3D OIV 2.4.1 \nBuild : Release \ncall convention : __stdcall "
         "(SMALLTALK)\n" +
         line("\nSoInteraction::init() ", interaction) + line("\nSoNodeKit::init() ", nodeKits) +
         line("\nSoDB::init() ", database) + line("\nSoWinObject::init() ", false);
}

// The engine class's type key before any start (the library's bad type).
int16_t unregisteredKey = 0;

void* hiddenWindow() { return bind<void* (*)(int32_t)>("UbSoWinShadowWidget_getWidget")(0); }

// The tests run in a directory of their own, so that the file the version
// report describes is there only when a test puts it there.
class Lifecycle : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    bridgetest::bridge();  // loaded from the build's library folder first
    dir_ = testsupport::makeTempDir("scenebridge_lifecycle_");
    std::filesystem::current_path(dir_);
  }
  static void TearDownTestSuite() {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir_);
  }
  static std::filesystem::path dir_;
};
std::filesystem::path Lifecycle::dir_;

TEST_F(Lifecycle, FreshProcessReportsNothingStarted) {
  EXPECT_EQ(versionText(),
            "\nbased on Coin3D OIV 2.4.1 \nBuild : Release \ncall convention : __stdcall "
            "(SMALLTALK)\n\nSoInteraction::init()  false\nSoNodeKit::init()  false\nSoDB::init() "
            " false\nSoWinObject::init()  false");
  EXPECT_EQ(hiddenWindow(), nullptr);
  EXPECT_EQ(bind<int32_t (*)()>("Wrapper_glGetError")(), 0);  // no current context
  void* type = bind<void* (*)()>("SoRotationMultEngine_getClassTypeId")();
  unregisteredKey = bridgetest::typeKey(type);
  bind<void (*)(void*)>("Wrapper_delete_StringPointer")(type);
  // Stopping what was never started does nothing.
  bind<Fn>("SoWin_close")();
  bind<Fn>("SoWin_terminate")();
  EXPECT_EQ(versionText(), expectedText(false, false, false));
}

TEST_F(Lifecycle, DescribedFileAddsItsDateAndSize) {
  {
    std::FILE* f = std::fopen("legacybridge.dll", "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> bytes(3 * 1024 - 1, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string text = versionText();
  std::filesystem::remove("legacybridge.dll");
  // The fixed 24-character date form: "Wed Jun 30 21:49:08 1993".
  const std::string head =
      "\nbased on Coin3D OIV 2.4.1 \nBuild : Release \ncall convention : __stdcall "
      "(SMALLTALK)\ncreated on : ";
  const std::string tail =
      "\nsize : 2 KB \n\nSoInteraction::init()  false\nSoNodeKit::init()  false\nSoDB::init()  "
      "false\nSoWinObject::init()  false";
  ASSERT_EQ(text.size(), head.size() + 24 + tail.size()) << text;
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(head.size() + 24), tail);
  const std::string date = text.substr(head.size(), 24);
  char day[4], month[4];
  int dayOfMonth = 0, hours = 0, minutes = 0, seconds = 0, year = 0, used = 0;
  ASSERT_EQ(std::sscanf(date.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", day, month, &dayOfMonth,
                        &hours, &minutes, &seconds, &year, &used),
            7)
      << date;
  EXPECT_EQ(used, 24) << date;
  EXPECT_EQ(date[13], ':');
  EXPECT_GE(year, 2000);
  EXPECT_EQ(versionText(), expectedText(false, false, false));
}

TEST_F(Lifecycle, LibraryStartsReportEachFlag) {
  bind<Fn>("SoDB_init")();
  EXPECT_EQ(versionText(), expectedText(false, false, true));
  bind<Fn>("SoNodeKit_init")();
  EXPECT_EQ(versionText(), expectedText(false, true, true));
}

TEST_F(Lifecycle, WindowStartIsRepeatableAndStoppable) {
  bind<Fn>("SoWin_init")();
  EXPECT_EQ(versionText(), expectedText(true, true, true));
  void* first = hiddenWindow();
  ASSERT_NE(first, nullptr);
  bind<Fn>("SoWin_init")();  // changes nothing
  EXPECT_EQ(hiddenWindow(), first);
  EXPECT_EQ(versionText(), expectedText(true, true, true));

  bind<Fn>("SoWin_close")();
  EXPECT_EQ(hiddenWindow(), nullptr);
  EXPECT_EQ(versionText(), expectedText(false, false, false));

  bind<Fn>("SoWin_init")();
  EXPECT_NE(hiddenWindow(), nullptr);
  EXPECT_EQ(versionText(), expectedText(true, true, true));
  bind<Fn>("SoWin_terminate")();
  EXPECT_EQ(hiddenWindow(), nullptr);
  EXPECT_EQ(versionText(), expectedText(false, false, false));

  // The engine class, registered at the first start, keeps its type
  // through a stop and a new start.
  auto classType = bind<void* (*)()>("SoRotationMultEngine_getClassTypeId");
  auto release = bind<void (*)(void*)>("Wrapper_delete_StringPointer");
  void* before = classType();
  bind<Fn>("SoWin_init")();
  void* after = classType();
  EXPECT_EQ(bridgetest::typeKey(after), bridgetest::typeKey(before));
  release(before);
  release(after);
  void* engine = classType();
  EXPECT_NE(bridgetest::typeKey(engine), unregisteredKey);
  release(engine);
  bind<Fn>("SoWin_close")();
  EXPECT_EQ(hiddenWindow(), nullptr);
  EXPECT_EQ(versionText(), expectedText(false, false, false));
}

TEST_F(Lifecycle, HiddenWindowDeletedByTheHostIsReleasedOnce) {
  auto create = bind<void* (*)(void*)>("UbSoWinShadowWidget_create");
  auto destroy = bind<void (*)(void*)>("UbSoWinShadowWidget_delete");
  bind<Fn>("SoWin_init")();
  void* instance = create(nullptr);
  EXPECT_EQ(create(&instance), instance);  // the one instance, parent ignored
  destroy(instance);
  EXPECT_EQ(hiddenWindow(), nullptr);
  destroy(instance);  // stale: left alone
  destroy(nullptr);
  // The stop finds no hidden window to release, and a new start makes one.
  bind<Fn>("SoWin_close")();
  EXPECT_EQ(versionText(), expectedText(false, false, false));
  bind<Fn>("SoWin_init")();
  EXPECT_NE(hiddenWindow(), nullptr);
  bind<Fn>("SoWin_close")();
}

TEST_F(Lifecycle, OtherStartsAreNotStoppedByClose) {
  bind<Fn>("SoWin_init_widget")();
  EXPECT_EQ(hiddenWindow(), nullptr);
  EXPECT_EQ(versionText(), expectedText(true, true, true));
  bind<Fn>("SoWin_close")();
  EXPECT_EQ(versionText(), expectedText(true, true, true));

  void* app = bind<void* (*)(const char*, const char*)>("SoWin_init_app")("app", "LifecycleApp");
  EXPECT_NE(app, nullptr);
  EXPECT_EQ(hiddenWindow(), nullptr);
  bind<Fn>("SoWin_close")();
  EXPECT_EQ(versionText(), expectedText(true, true, true));
}

TEST_F(Lifecycle, VersionMessageBoxNeverBlocks) {
  auto box = bind<int32_t (*)()>("Wrapper_getVersion_MessageBox");
  int32_t result = 0;
  const auto out = bridgetest::run([&] { result = box(); });
  EXPECT_EQ(result, 1);  // OK
  EXPECT_EQ(out.stderrText, "[OIV Wrapper-Info] " + expectedText(true, true, true) + "\n");
}

}  // namespace
