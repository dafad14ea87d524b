// The result file as a host meets it where things go wrong: a disk with no
// room left, two handles naming one file, and the kernel library released
// while a handle has its file open. libkinetra.so is loaded by file name and
// driven through its exports.
//
// A full disk is a file-size limit: on Linux the tests set it on this process
// (SIGXFSZ ignored, a write beyond it fails); the Windows build runs this
// suite under a limit of kRoom bytes that its launcher sets on the Wine
// process (kernel/tests/CMakeLists.txt), which Wine hands on as a failed
// write. Every file of the suite stays below that limit where it does not
// mean to meet it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel_host.h"
#include "library_presence.h"
#ifndef _WIN32
#include "file_size_limit.h"
#endif

namespace {

using kerneltest::KernelHost;
using kerneltest::readFile;
using kerneltest::Reply;

// The room a full disk leaves a file, in bytes.
constexpr std::int64_t kRoom = 4096;
constexpr const char* kRowLost = "error occured: unable to write a row of the result file.";
constexpr const char* kNoStart = "FALSE\nerror occured:.\n";

#ifdef _WIN32
// The launcher's limit is in force for the whole process: a file cannot grow
// past kRoom bytes. Checked once, so that a run without it fails instead of
// passing for the wrong reason.
class FullDisk {
 public:
  explicit FullDisk(std::int64_t room) {
    EXPECT_EQ(room, kRoom) << "the Windows build has one room, set by its launcher";
    static const bool limited = [] {
      const std::string probe = testsupport::makeTempDir("kinetra_room_") + "\\probe";
      const HANDLE f = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
      const std::string bytes(static_cast<std::size_t>(kRoom) + 1, 'x');
      DWORD written = 0;
      const BOOL ok = f != INVALID_HANDLE_VALUE &&
                      WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(probe).parent_path(), ignored);
      return !ok || written <= static_cast<DWORD>(kRoom);
    }();
    EXPECT_TRUE(limited) << "run this suite under a file-size limit of " << kRoom << " bytes";
  }
};

// Standard error while the object lives (the run's "Numeric Error!").
struct StderrCapture {
  StderrCapture() { testing::internal::CaptureStderr(); }
  std::string text() { return testing::internal::GetCapturedStderr(); }
};
#else
using FullDisk = testsupport::FileSizeLimit;
// Through a pipe, which the file-size limit does not hold.
using StderrCapture = testsupport::StderrPipe;
#endif

// A result file as a reader checks it.
struct Recorded {
  std::int64_t announced = -1;  // NUMBER_OF_VALUES
  bool hasData = false;         // "DATA = [" stands in the file
  bool closed = false;          // it ends with "];" behind its last row
  bool whole = true;            // every line of the block is a whole row
  std::vector<double> times;    // the first value of each row
};

Recorded readRecorded(const std::string& path, int channels) {
  const std::string text = readFile(path);
  Recorded r;
  const std::string key = "NUMBER_OF_VALUES   = ";
  const std::size_t count = text.find(key);
  if (count != std::string::npos) r.announced = std::atoll(text.c_str() + count + key.size());
  const std::size_t data = text.find("DATA = [\n");
  if (data == std::string::npos) return r;
  r.hasData = true;
  const std::size_t rowLength = static_cast<std::size_t>(channels) * 25 + 1;
  std::size_t p = data + 9;
  for (std::size_t end; (end = text.find('\n', p)) != std::string::npos; p = end + 1) {
    r.whole = r.whole && end + 1 - p == rowLength;
    r.times.push_back(std::strtod(text.c_str() + p, nullptr));
  }
  const std::string tail = text.substr(p);
  r.closed = tail == "];";
  r.whole = r.whole && (r.closed || tail.empty());
  return r;
}

// The file ends as a closed data block of whole rows, as many as it
// announces; returns the times of its rows.
std::vector<double> expectComplete(const std::string& path, int channels) {
  const Recorded r = readRecorded(path, channels);
  EXPECT_TRUE(r.hasData) << path;
  EXPECT_TRUE(r.whole) << "a cut or glued row";
  EXPECT_TRUE(r.closed) << "no \"];\" at the end";
  EXPECT_EQ(r.announced, static_cast<std::int64_t>(r.times.size()));
  return r.times;
}

// Output times k * step for k = first .. last.
std::vector<double> grid(int first, int last, double step) {
  std::vector<double> times;
  for (int k = first; k <= last; ++k) times.push_back(k * step);
  return times;
}

// Whether any descriptor or handle of this process still has the file open.
bool heldOpen(const std::string& path) {
#ifdef _WIN32
  // Every open of the kernel shares the file; an open that shares nothing
  // succeeds only when no other handle is left.
  const HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(f);
  return false;
#else
  struct stat file;
  if (::stat(path.c_str(), &file) != 0) return false;
  bool held = false;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return false;
  while (const dirent* entry = ::readdir(fds)) {
    struct stat target;
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (entry->d_name[0] != '.' && ::stat(link.c_str(), &target) == 0 &&
        target.st_dev == file.st_dev && target.st_ino == file.st_ino) {
      held = true;
    }
  }
  ::closedir(fds);
  return held;
#endif
}

// The decay model (x' = -x), Euler with integration step 0.125 and output
// step 0.5, recording `outputs` outputs (decay.y again and again).
void configureDecay(KernelHost& host, std::int32_t h, const std::string& file, int outputs,
                    double end) {
  std::string outp = "conf outp#" + std::to_string(outputs);
  for (int i = 0; i < outputs; ++i) outp += "#decay";
  for (int i = 0; i < outputs; ++i) outp += "#y";
  for (const std::string& c :
       {"daba getm#" + testsupport::libraryPath("test_decay.so"),
        "conf time#0#" + std::to_string(end), std::string("conf inte#0#0.5#0.125#0#0"),
        "conf datf#" + file + "#ASCII", outp}) {
    ASSERT_EQ(host.run(h, c).code, 1) << c;
  }
}

class ResultFile : public kerneltest::HostTest {
 protected:
  std::string file(const char* name) const {
#ifdef _WIN32
    return dir + "\\" + name;
#else
    return dir + "/" + name;
#endif
  }
  // Polls "exec info erro" until it hands out a text (at most 20 s).
  std::string waitForErrorText() {
    for (int i = 0; i < 4000; ++i) {
      const std::string text = run("exec info erro").text;
      if (text != "TRUE\n\n\n") return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }
};

// A run whose file meets the full disk. The file's start (header, INFO
// blocks) must reach the system before "exec star" answers, else the file is
// not left; a row that does not reach it fails its output step with the
// row-write text and stops the run, on whole rows and a closed, counted
// block, rows longer than 4 KiB (written in pieces) as well; rows written
// once the room is back (Linux) go on from that row boundary.
TEST_F(ResultFile, AFullDiskFailsTheStepWhoseRowIsLost) {
  struct Case {
    const char* name;
    std::int64_t room;
    int outputs;
    bool byWorker;
    bool startFits;
  } cases[] = {
      {"the start does not fit, worker", kRoom, 20, true, false},
      {"the start does not fit, steps", kRoom, 20, false, false},
      {"rows fill the room, worker", kRoom, 1, true, true},
      {"rows fill the room, steps", kRoom, 1, false, true},
#ifndef _WIN32
      {"nothing free, worker", 0, 1, true, false},
      {"nothing free, steps", 0, 1, false, false},
      // 200 outputs: a start of about 48 KiB and rows of 5026 bytes, of
      // which the room takes three and a piece of the fourth.
      {"rows of 5 KiB fill the room, worker", 64 * 1024, 200, true, true},
      {"rows of 5 KiB fill the room, steps", 64 * 1024, 200, false, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file("full.dat");
    const int channels = c.outputs + 1;
    double stopped = 0.0;  // the time of the failed step's output point
    {
      FullDisk full(c.room);
      configureDecay(*host_, handle, path, c.outputs, 1e6);
      ok("exec rese totl");
      StderrCapture capture;
      std::string text;
      double answered = -1.0;  // the last output time a step answered
      if (c.byWorker) {
        const Reply star = run("exec star");
        if (c.startFits) {
          EXPECT_EQ(star.code, 1);
          text = waitForErrorText();
        } else {
          EXPECT_EQ(star.text, kNoStart);
        }
      }
      // Host steps; after "exec star" refused the file's start, the first
      // host step fails as well.
      if (!c.byWorker || !c.startFits) {
        for (int i = 0; i < 1000; ++i) {
          const double* rv = step();
          if (rv == nullptr) break;
          answered = rv[1];
        }
        text = run("exec info erro").text;
      }
      const std::string errors = capture.text();
      EXPECT_EQ(text, std::string("TRUE\n\n") + kRowLost + "\n");
      EXPECT_NE(errors.find("Numeric Error!"), std::string::npos);
      EXPECT_EQ(step(), nullptr) << "the run stopped";
      stopped = host_->simulationTime(handle);
      if (!c.startFits) {
        EXPECT_FALSE(std::filesystem::exists(path)) << "a file that never says what it holds";
        EXPECT_LE(answered, -1.0) << "no step answered";
        EXPECT_EQ(stopped, 0.0);
      } else {
        // Every row answered is on disk, and the run stopped at the first
        // row that is not.
        const std::vector<double> times = expectComplete(path, channels);
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(times, grid(0, static_cast<int>(times.size()) - 1, 0.5));
        if (!c.byWorker) {
          EXPECT_EQ(answered, times.back());
        }
        EXPECT_EQ(stopped, times.back() + 0.5);
        EXPECT_LE(static_cast<std::int64_t>(readFile(path).size()), c.room);
      }
    }
#ifndef _WIN32
    // The room is back: a stopped run goes on into the same file from the
    // row boundary; a file whose start was lost is written anew by the next
    // run.
    const double end = stopped + 2.0;
    if (stopped > 0.0) {
      ok("exec leng#" + std::to_string(end));
    } else {
      EXPECT_EQ(run("quit").code, 255);
      EXPECT_FALSE(std::filesystem::exists(path));
      ok("conf time#0#" + std::to_string(end));
      ok("exec rese totl");
    }
    if (c.byWorker) {
      ok("exec star");
      ASSERT_TRUE(host_->waitForTime(handle, end));
    } else {
      while (host_->simulationTime(handle) < end) ASSERT_NE(step(), nullptr);
    }
    ok("exec stop");
    EXPECT_EQ(run("quit").code, 255);
    const std::vector<double> times = expectComplete(path, channels);
    std::vector<double> expected = grid(0, static_cast<int>(end / 0.5), 0.5);
    if (stopped > 0.0) {
      // The point of the failed step was never written.
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(stopped / 0.5));
    }
    EXPECT_EQ(times, expected);
#endif
    run("exec stop");
    run("quit");
    run("daba free");
  }
}

// Two handles naming one file, by any path that reaches it: while one has it
// open, the other's run cannot open it ("exec star" fails as for a file that
// cannot be opened, host steps go on without a file), and the file keeps the
// first handle's header and rows only.
// The other files the kernel writes meet the full disk too: an experiment
// description that does not all reach the system fails with bit 128 and
// leaves the file that was there before under each of its names (or none,
// and nothing beside it), and the text reader's messages that its message
// file cannot take go to standard error, the file keeping whole messages
// only.
TEST_F(ResultFile, AFullDiskFailsTheDescriptionAndSendsMessagesToStandardError) {
  // Two hundred recorded outputs make a description longer than the room.
  configureDecay(*host_, handle, file("unused.dat"), 200, 10.0);
  const std::string description = file("description.exp");
  const std::string older = "EXPERIMENT\nan older description\n";
  // No file, a file with one name, a file with two (which is written in
  // place).
  for (const int names : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(names) + " names");
    std::vector<std::string> kept;
    if (names > 0) {
      std::ofstream(description, std::ios::binary) << older;
      kept.push_back("description.exp");
    }
    if (names > 1) {
      std::filesystem::create_hard_link(description, file("second.exp"));
      kept.push_back("second.exp");
    }
    {
      FullDisk full(kRoom);
      const Reply r = run("conf save init#" + description + "#base");
      EXPECT_EQ(r.code, -1);
      EXPECT_EQ(r.text, "FALSE\nerror occured: unable to write double(int) value.\n");
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept);
    for (const std::string& name : kept) {
      EXPECT_EQ(readFile(file(name.c_str())), older) << name;
      std::filesystem::remove(file(name.c_str()));
    }
  }

  // A table with 200 characters the lexer does not know: 200 messages of 32
  // bytes, of which the room takes 128 whole ones.
  const std::string message = "ERROR: **LEX  unknown character\n";
  const int inFile = static_cast<int>(kRoom / static_cast<std::int64_t>(message.size()));
  const std::string table = file("ramp.dat");
  std::ofstream(table, std::ios::binary)
      << "% ASCII_IO Format --\n\nCOMMENT :\"ramp\"\n" << std::string(200, '\x01')
      << "\nNUMBER_OF_CHANNELS = 2;\nNUMBER_OF_VALUES = 2;\n\nINFO ( 1,:) = [\n' \"\"' ...\n"
         "' \"t\"' ...\n' \"s\"'];\n\nINFO ( 2,:) = [\n' \"\"' ...\n' \"u\"' ...\n"
         "' \"m/s\"'];\n\nDATA = [\n0.0E+000 0.0E+000\n1.0E+001 1.0E+002\n];";
  std::string errors;
  {
    FullDisk full(kRoom);
    StderrCapture capture;
    EXPECT_EQ(run("conf exci#1#" + table + "#2#1").text, "TRUE\n\n");
    errors = capture.text();
  }
  const std::string messages = file("ramp.lst");
  std::string kept;
  for (int i = 0; i < inFile; ++i) kept += message;
  std::string rest = "ERROR: Cannot write message file \"" + messages +
                     "\"\nMessages will be written to standard error\n";
  for (int i = inFile; i < 200; ++i) rest += message;
  EXPECT_EQ(readFile(messages), kept);
  EXPECT_EQ(errors, rest);
}

TEST_F(ResultFile, AFileOpenUnderAnotherHandleIsRefused) {
  const std::string path = file("shared.dat");
  struct Case {
    const char* name;
    std::string other;
  } cases[] = {
      {"the same path", path},
#ifdef _WIN32
      {"other separators", [&] {
         std::string p = path;
         for (char& ch : p) ch = ch == '\\' ? '/' : ch;
         return p;
       }()},
      {"other case", dir + "\\SHARED.DAT"},
#else
      {"another spelling", dir + "/./shared.dat"},
      {"a symbolic link", file("symbolic.dat")},
      {"a hard link", file("hard.dat")},
#endif
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t first = handle;
    const std::int32_t second = host_->crSimulator();
    configureDecay(*host_, first, path, 1, 2.0);
    ASSERT_EQ(host_->run(first, "exec star").code, 1);
    ASSERT_TRUE(host_->waitForTime(first, 2.0));
#ifndef _WIN32
    if (c.other == file("symbolic.dat")) std::filesystem::create_symlink(path, c.other);
    if (c.other == file("hard.dat")) std::filesystem::create_hard_link(path, c.other);
#endif
    configureDecay(*host_, second, c.other, 3, 4.0);
    EXPECT_EQ(host_->run(second, "exec star").text, kNoStart);
    ASSERT_NE(host_->execStep(second), nullptr);
    ASSERT_NE(host_->execStep(second), nullptr);
    EXPECT_EQ(host_->run(first, "quit").code, 255);
    std::vector<double> times = expectComplete(path, 2);
    EXPECT_EQ(times, grid(0, 4, 0.5)) << "the first handle's rows alone";

    // Closed by the first handle, the file is the second's to write.
    EXPECT_EQ(host_->run(second, "exec rese totl").code, 1);
    EXPECT_EQ(host_->run(second, "exec star").code, 1);
    ASSERT_TRUE(host_->waitForTime(second, 4.0));
    EXPECT_EQ(host_->run(second, "quit").code, 255);
    times = expectComplete(path, 4);
    EXPECT_EQ(times, grid(0, 8, 0.5));
    host_->run(second, "daba free");
    std::error_code ignored;
    std::filesystem::remove(file("symbolic.dat"), ignored);
    std::filesystem::remove(file("hard.dat"), ignored);
  }
}

// The kernel library released while a handle has its result file open, after
// a stepped run or during a worker run, with or without "daba free": the file
// is ended and closed as "quit" does, and nothing holds it open afterwards.
TEST(ResultFileRelease, TheKernelEndsAndClosesItsFileAsItGoes) {
  struct Case {
    const char* name;
    bool byWorker;
    bool freeModel;
  } cases[] = {
      {"after a stepped run", false, false},
      {"after a stepped run and daba free", false, true},
      {"during a worker run", true, false},
      {"during a worker run, after daba free", true, true},
  };
  testsupport::TempDir folder("kinetra_release_");
  const std::string kernel = testsupport::libraryPath("libkinetra.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file("released.dat");
    {
      auto host = std::make_unique<KernelHost>();
      const std::int32_t h = host->crSimulator();
      if (c.byWorker) {
        // 2 ms an evaluation: the run (to 10 s) lasts long enough to be
        // released in its course, and ends by itself where the release
        // waits for the run's end (Windows).
        for (const std::string& command :
             {"daba getm#" + testsupport::libraryPath("test_slow.so"),
              std::string("conf time#0#10"), std::string("conf inte#0#0.25#0.125#0#0"),
              "conf datf#" + path + "#ASCII", std::string("conf outp#1#slow#x"),
              std::string("exec rese totl"), std::string("modl modi para#slow#1#cost#2"),
              std::string("exec star")}) {
          ASSERT_EQ(host->run(h, command).code, 1) << command;
        }
        ASSERT_TRUE(host->waitForTime(h, 0.5));
      } else {
        configureDecay(*host, h, path, 1, 1e6);
        ASSERT_EQ(host->run(h, "exec rese totl").code, 1);
        for (int i = 0; i < 4; ++i) ASSERT_NE(host->execStep(h), nullptr);
      }
      if (c.freeModel) {
        ASSERT_EQ(host->run(h, "daba free").code, 1);
      }
    }
    ASSERT_TRUE(testsupport::unloadedWithin(kernel, std::chrono::seconds(60)));
    const std::vector<double> times = expectComplete(path, 2);
    const double step = c.byWorker ? 0.25 : 0.5;
    ASSERT_GE(times.size(), c.byWorker ? 3u : 4u);
    EXPECT_EQ(times, grid(0, static_cast<int>(times.size()) - 1, step));
    EXPECT_FALSE(heldOpen(path)) << "a descriptor or handle is left";
  }
}

}  // namespace
