// Data-file paths from the host that name no regular file (a folder, a named
// pipe, a device: on Windows NUL, CON and COM1), through the host's exports:
// every command that opens such a path refuses it with its reply for a file
// that cannot be opened, never waits on the pipe, and leaves no message file
// behind; links to regular files are followed (Linux). Paths that reach a
// file the kernel writes or has loaded are refused by every writer alike.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kernel_host.h"
#include "path_fixtures.h"

namespace {

using kerneltest::readFile;
using kerneltest::Reply;

const std::string kTable =
    "% ASCII_IO Format --\n\nCOMMENT :\"ramp\"\n\nNUMBER_OF_CHANNELS = 2;\n"
    "NUMBER_OF_VALUES = 2;\n\nINFO ( 1,:) = [\n' \"\"' ...\n' \"t\"' ...\n' \"s\"'];\n\n"
    "INFO ( 2,:) = [\n' \"\"' ...\n' \"u\"' ...\n' \"m/s\"'];\n\nDATA = [\n"
    "0.0E+000 0.0E+000\n1.0E+001 1.0E+002\n];";

// The number of the file at `path` on its volume (0 when there is none): a
// new file that takes a file's place has another.
std::uint64_t fileNumber(const std::string& path) {
#ifdef _WIN32
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known ? (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
#else
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
#endif
}

class DataPaths : public kerneltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    for (const std::string& command :
         {"daba getm#" + testsupport::libraryPath("test_decay.so"), std::string("conf time#0#1"),
          std::string("conf inte#0#0.5#0.125#0#0"), std::string("conf outp#1#decay#y")}) {
      ASSERT_EQ(run(command).code, 1) << command;
    }
  }

  // A command that might wait on the named pipe of `paths`.
  Reply runGuarded(const testsupport::NonRegularPaths& paths, const std::string& command) {
    return testsupport::callGuarded(paths, [this, command] { return run(command); });
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The same file as path(name), spelled otherwise.
  std::string otherSpelling(const std::string& name) const {
#ifdef _WIN32
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return dir + "\\.\\" + upper;
#else
    return dir + "/./" + name;
#endif
  }
  void expectNoMessageFiles() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_NE(entry.path().extension(), ".lst") << entry.path();
    }
  }
};

TEST_F(DataPaths, ReadingCommandsRefuseWhatIsNoRegularFile) {
  const testsupport::NonRegularPaths paths(dir);
  struct Case {
    std::string command;  // the path follows
    std::string suffix;
    std::string reply;
  } cases[] = {
      {"modl info name chan#", "", "FALSE\nerror occured: to ModlInfoNameChan.\n"},
      {"conf exci#1#", "#2#1", "FALSE\nerror occured: unable to get interpol data.\n"},
  };
  for (const auto& [kind, target] : paths.all()) {
    for (const Case& c : cases) {
      const std::string command = c.command + target + c.suffix;
      const Reply r = runGuarded(paths, command);
      EXPECT_EQ(r.code, -1) << kind << ": " << command;
      EXPECT_EQ(r.text, c.reply) << kind << ": " << command;
    }
  }
  paths.expectUnchanged();
  expectNoMessageFiles();

#ifndef _WIN32
  // Links to regular files are read.
  std::ofstream(path("ramp.dat"), std::ios::binary) << kTable;
  std::filesystem::create_symlink(path("ramp.dat"), path("ramp.lnk"));
  Reply r = run("modl info name chan#" + path("ramp.lnk"));
  EXPECT_EQ(r.text, "TRUE\n\n2\nt\nu\n");
  r = run("conf exci#1#" + path("ramp.lnk") + "#2#1");
  EXPECT_EQ(r.text, "TRUE\n\n");
  expectNoMessageFiles();
#endif
}

TEST_F(DataPaths, ModelPathsThatNameNoRegularFileAreRefusedAtOnce) {
  // The system's loader would wait on the pipe, holding the kernel lock for
  // every handle.
  const testsupport::NonRegularPaths paths(dir, ".so");
  std::vector<std::pair<const char*, std::string>> targets = paths.all();
#ifndef _WIN32
  std::filesystem::create_symlink(paths.pipe, path("pipe.lnk"));
  targets.emplace_back("link to a named pipe", path("pipe.lnk"));
#endif
  for (const auto& [kind, target] : targets) {
    const Reply r = runGuarded(paths, "daba getm#" + target);
    EXPECT_EQ(r.code, -1) << kind;
    EXPECT_EQ(r.text, "FALSE\nerror occured: unable to load model.\n") << kind;
  }
  paths.expectUnchanged();
  // Nothing is left loaded; a plug-in behind a link still loads.
  EXPECT_EQ(run("exec rese totl").code, -1);
#ifndef _WIN32
  std::filesystem::create_symlink(testsupport::libraryPath("test_decay.so"), path("decay.so"));
  EXPECT_EQ(run("daba getm#" + path("decay.so")).text, "TRUE\n\n");
#endif
}

TEST_F(DataPaths, WritingCommandsRefuseWhatIsNoRegularFile) {
  const testsupport::NonRegularPaths paths(dir);
  for (const auto& [kind, target] : paths.all()) {
    SCOPED_TRACE(kind);
    Reply r = runGuarded(paths, "conf save init#" + target + "#base");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text, "FALSE\nerror occured: unable to write double(int) value.\n");
    // The result file is opened when the run starts.
    ASSERT_EQ(run("conf datf#" + target + "#ASCII").code, 1);
    ASSERT_EQ(run("exec rese totl").code, 1);
    r = runGuarded(paths, "exec star");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text, "FALSE\nerror occured:.\n");
  }
  paths.expectUnchanged();

#ifndef _WIN32
  // Links to regular files are written through; the description keeps the
  // permissions of the file it replaces.
  for (const char* name : {"experiment", "result"}) {
    std::ofstream(path(name), std::ios::binary) << "older content";
    std::filesystem::create_symlink(path(name), path(std::string(name) + ".lnk"));
  }
  using std::filesystem::perms;
  const perms permissions = perms::owner_read | perms::owner_write | perms::group_read;
  std::filesystem::permissions(path("experiment"), permissions);
  EXPECT_EQ(run("conf save init#" + path("experiment.lnk") + "#base").text, "TRUE\n\n");
  EXPECT_EQ(readFile(path("experiment")).rfind("EXPERIMENT\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(path("experiment.lnk")));
  EXPECT_EQ(std::filesystem::status(path("experiment")).permissions(), permissions);
  ASSERT_EQ(run("conf datf#" + path("result.lnk") + "#ASCII").code, 1);
  ASSERT_EQ(run("exec rese totl").code, 1);
  ASSERT_NE(step(), nullptr);
  EXPECT_EQ(run("quit").code, 255);
  EXPECT_EQ(readFile(path("result")).rfind("% ASCII_IO Format --\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(path("result.lnk")));
#endif
}

// The files the kernel has open for writing or has loaded, by any path that
// reaches them and from any handle: the experiment description fails as for
// a file it cannot create, the text reader's messages go to standard error
// as when their file cannot be opened, and a run whose result file is a
// loaded plug-in does not start ("exec star" fails as for a file that cannot
// be opened; host steps go on without a file). Each file stays as it was; an
// unloaded plug-in's file is a file like any other again.
TEST_F(DataPaths, WritersLeaveTheFilesTheKernelUsesAlone) {
  // This handle runs a copy of the decay plug-in, named as a message file
  // would be, with its result file open and rows in it; another handle has
  // a model of its own.
  const std::string model = path("model.lst");
  const std::string result = path("result.lst");
  std::filesystem::copy_file(testsupport::libraryPath("test_decay.so"), model);
  const std::string modelBytes = readFile(model);
  for (const std::string& command :
       {"daba getm#" + model, std::string("conf time#0#100"), "conf datf#" + result + "#ASCII",
        std::string("conf outp#1#decay#y"), std::string("exec rese totl")}) {
    ASSERT_EQ(run(command).code, 1) << command;
  }
  for (int i = 0; i < 4; ++i) ASSERT_NE(step(), nullptr);
  const std::string resultBytes = readFile(result);
  ASSERT_NE(resultBytes.find("DATA = [\n"), std::string::npos);
  const std::int32_t other = host_->crSimulator();
  for (const std::string& command :
       {"daba getm#" + testsupport::libraryPath("test_decay.so"), std::string("conf time#0#100"),
        std::string("conf inte#0#0.5#0.125#0#0"), std::string("conf outp#1#decay#y")}) {
    ASSERT_EQ(host_->run(other, command).code, 1) << command;
  }

  const std::string complaint = "ERROR: **LEX  unknown character\n";
  std::string table = kTable;
  table.insert(table.find("NUMBER_OF_CHANNELS"), "\x01\x01\n");
  for (const char* name : {"result", "model"}) {
    for (const std::string& base : {path(name), otherSpelling(name)}) {
      for (const std::int32_t h : {handle, other}) {
        SCOPED_TRACE(base + " from handle " + std::to_string(h));
        Reply r = host_->run(h, "conf save init#" + base + ".lst#base");
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(r.text, "FALSE\nerror occured: unable to write double(int) value.\n");
        std::ofstream(base + ".dat", std::ios::binary) << table;
        testing::internal::CaptureStderr();
        r = host_->run(h, "conf exci#1#" + base + ".dat#2#1");
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.text, "TRUE\n\n");
        EXPECT_EQ(errors, "ERROR: Cannot open message file \"" + base +
                              ".lst\"\nMessages will be written to standard error\n" +
                              complaint + complaint);
      }
    }
  }
  EXPECT_EQ(readFile(result), resultBytes);
  EXPECT_EQ(readFile(model), modelBytes);

  // The plug-in as the result file of the other handle, then of its own.
  for (const std::int32_t h : {other, handle}) {
    SCOPED_TRACE(h);
    ASSERT_EQ(host_->run(h, "conf datf#" + otherSpelling("model.lst") + "#ASCII").code, 1);
    ASSERT_EQ(host_->run(h, "exec rese totl").code, 1);
    EXPECT_EQ(host_->run(h, "exec star").text, "FALSE\nerror occured:.\n");
    ASSERT_NE(host_->execStep(h), nullptr);
    ASSERT_NE(host_->execStep(h), nullptr);
  }
  EXPECT_EQ(readFile(model), modelBytes);
  // The reset ended and closed the result file with its four rows.
  const std::string closed = readFile(result);
  EXPECT_NE(closed.find("NUMBER_OF_VALUES   =          4;"), std::string::npos);
  EXPECT_EQ(closed.substr(closed.size() - 2), "];");

  ASSERT_EQ(run("daba free").code, 1);
  EXPECT_EQ(host_->run(other, "conf save init#" + model + "#base").text, "TRUE\n\n");
  EXPECT_EQ(readFile(model).rfind("EXPERIMENT", 0), 0u);
  host_->run(other, "daba free");
}

// Every file mapped into the process, by any path that reaches it (on
// Linux also a hard and a symbolic link): the kernel's own library (a copy
// that the host loaded, which then writes) and a library that the host
// loaded itself. The result file's run does not start, the description
// fails with bit 128 and the message file's messages go to standard error;
// each library stays as it was, and the process runs on (on Linux a library
// emptied under its mapping ends it with SIGBUS). The Windows build leaves
// this to the system, which opens no mapped image for writing.
TEST_F(DataPaths, WritersLeaveEveryFileMappedIntoTheProcessAlone) {
  const std::string kernelFile = path("kernel.lst");
  const std::string otherFile = path("other.lst");
  std::filesystem::copy_file(testsupport::libraryPath("libkinetra.so"), kernelFile);
  std::filesystem::copy_file(testsupport::libraryPath("test_decay.so"), otherFile);
  const std::string kernelBytes = readFile(kernelFile);
  const std::string otherBytes = readFile(otherFile);
  kerneltest::KernelHost kernel(testsupport::HostLibrary::Path{kernelFile});
  const testsupport::HostLibrary other(testsupport::HostLibrary::Path{otherFile});
  const std::int32_t h = kernel.crSimulator();
  for (const std::string& command :
       {"daba getm#" + testsupport::libraryPath("test_decay.so"), std::string("conf time#0#100"),
        std::string("conf inte#0#0.5#0.125#0#0"), std::string("conf outp#1#decay#y")}) {
    ASSERT_EQ(kernel.run(h, command).code, 1) << command;
  }

  // Each spelling without its ".lst", so that a table beside it names it as
  // its message file.
  std::vector<std::string> bases;
  for (const char* name : {"kernel", "other"}) {
    bases.push_back(path(name));
    bases.push_back(otherSpelling(name));
#ifndef _WIN32
    std::filesystem::create_hard_link(path(name) + ".lst", path(name) + "-hard.lst");
    std::filesystem::create_symlink(path(name) + ".lst", path(name) + "-symbolic.lst");
    bases.push_back(path(name) + "-hard");
    bases.push_back(path(name) + "-symbolic");
#endif
  }
  const std::string complaint = "ERROR: **LEX  unknown character\n";
  std::string table = kTable;
  table.insert(table.find("NUMBER_OF_CHANNELS"), "\x01\n");
  for (const std::string& base : bases) {
    SCOPED_TRACE(base);
    ASSERT_EQ(kernel.run(h, "conf datf#" + base + ".lst#ASCII").code, 1);
    ASSERT_EQ(kernel.run(h, "exec rese totl").code, 1);
    EXPECT_EQ(kernel.run(h, "exec star").text, "FALSE\nerror occured:.\n");
    Reply r = kernel.run(h, "conf save init#" + base + ".lst#base");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text, "FALSE\nerror occured: unable to write double(int) value.\n");
    std::ofstream(base + ".dat", std::ios::binary) << table;
    testing::internal::CaptureStderr();
    r = kernel.run(h, "conf exci#1#" + base + ".dat#2#1");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.text, "TRUE\n\n");
    EXPECT_EQ(errors, "ERROR: Cannot open message file \"" + base +
                          ".lst\"\nMessages will be written to standard error\n" + complaint);
  }
  EXPECT_EQ(readFile(kernelFile), kernelBytes);
  EXPECT_EQ(readFile(otherFile), otherBytes);
  EXPECT_EQ(kernel.run(h, "exec stop").code, 1);
  EXPECT_EQ(kernel.run(h, "daba free").code, 1);
}

// A description whose path reaches a limit of the system's (Windows: the
// 259 characters of a path; Linux: 255 of a file name, 4095 of a path) is
// saved through a new file beside it, new or over an older one: the new file
// is named within the same limits (an older file is replaced by it, not
// written in place). Nothing is left beside it.
TEST_F(DataPaths, ADescriptionAtThePathLimitsIsSaved) {
  std::vector<std::string> targets;
#ifdef _WIN32
  const std::string full = std::filesystem::absolute(dir).string() + "\\";
  ASSERT_LT(full.size(), 200u);
  targets.push_back(full + std::string(259 - full.size(), 'd'));
#else
  targets.push_back(path(std::string(255, 'd')));
  std::string deep = dir;
  while (deep.size() + 1 + 200 + 2 < 4095) deep += "/" + std::string(200, 'f');
  deep += "/" + std::string(4095 - deep.size() - 3, 'g');
  std::filesystem::create_directories(deep);
  targets.push_back(deep + "/d");
  ASSERT_EQ(targets.back().size(), 4095u);
#endif
  const std::string older = "EXPERIMENT\nan older description\n";
  for (const std::string& target : targets) {
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(std::to_string(target.size()) + (existed ? " over an older file" : " a new file"));
      const std::filesystem::path folder = std::filesystem::path(target).parent_path();
      std::error_code ignored;
      std::filesystem::remove(target, ignored);
      if (existed) {
        std::ofstream(target, std::ios::binary) << older;
        ASSERT_EQ(readFile(target), older);
      }
      const std::uint64_t before = fileNumber(target);
      const Reply r = run("conf save init#" + target + "#base");
      EXPECT_EQ(r.text, "TRUE\n\n");
      if (existed) {
        EXPECT_NE(fileNumber(target), before) << "a new file in its place";
      }
      const std::string saved = readFile(target);
      EXPECT_EQ(saved.rfind("EXPERIMENT", 0), 0u);
      EXPECT_NE(saved.find("database      :=  \"base\";"), std::string::npos);
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_directory()) names.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(names, std::vector<std::string>{std::filesystem::path(target).filename().string()});
    }
  }
}

}  // namespace
