// "conf" "save" "init": the experiment description, compared line by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "channel.h"
#include "experimentfile.h"
#include "file_size_limit.h"
#include "host_library.h"
#include "interpreter.h"
#include "modelhost.h"
#include "platform/file.h"
#include "simulator.h"

namespace {

using testsupport::libraryPath;

// The whole content of the file at `path`.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs `work` in a child process; what it returned.
std::string inChild(const std::function<std::string()>& work) {
  int report[2];
  if (::pipe(report) != 0) {
    ADD_FAILURE() << "pipe";
    return "";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const std::string line = work();
    const ssize_t written = ::write(report[1], line.data(), line.size());
    ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  ::close(report[1]);
  std::string line;
  char buffer[4096];
  for (ssize_t n; child > 0 && (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  EXPECT_GT(child, 0) << "fork";
  if (child > 0) {
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
  }
  return line;
}

class ExperimentFile : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = kinetra::findSimulator(kinetra::createSimulator());
    ASSERT_NE(sim, nullptr);
    dir = std::filesystem::temp_directory_path() /
          ("kinetra_experiment_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    file = (dir / "experiment.txt").string();
  }
  void TearDown() override {
    kinetra::unloadModel(*sim);
    std::filesystem::remove_all(dir);
  }

  std::int32_t command(const std::string& text) {
    input = text;
    reply.assign(1024, '\0');
    kinetra::setChannelInput(*sim->channel, 3, input.data());
    kinetra::setChannelOutput(*sim->channel, 3, reply.data(),
                              static_cast<std::int32_t>(reply.size()));
    const std::int32_t result = kinetra::interpretCommand(*sim);
    reply.resize(std::strlen(reply.c_str()));
    return result;
  }

  // Loads the nested model and configures times and method.
  void configure(const std::string& time = "conf time#0#10",
                 const std::string& inte = "conf inte#2#0.1#0.01#1e-6#1e-5") {
    ASSERT_EQ(command("daba getm#" + libraryPath("test_nested.so")), 1) << reply;
    ASSERT_EQ(command(time), 1) << reply;
    ASSERT_EQ(command(inte), 1) << reply;
  }

  // Configures two hundred recorded outputs, which make a text of some
  // 12 KB, longer than a stream's buffer; that text.
  std::string longDescription() {
    configure();
    sim->outputRecords.assign(200, {"R", "y", nullptr});
    sim->outputCount = 200;
    return kinetra::experimentDescriptionText(*sim, "modelbase");
  }

  std::vector<std::string> save() {
    EXPECT_EQ(command("conf save init#" + file + "#modelbase"), 1) << reply;
    EXPECT_EQ(reply, "TRUE\n\n");
    const std::string all = contentOf(file);
    EXPECT_FALSE(all.empty());
    if (!all.empty()) {
      EXPECT_EQ(all.back(), '\n');
    }
    return linesOf(all);
  }

  kinetra::Simulator* sim = nullptr;
  std::filesystem::path dir;
  std::string file;
  std::string input;
  std::string reply;
};

const std::vector<std::string> kIntegration = {
    "integration_data :",
    "  simulation_start       := 0.00000000000000E+000;",
    "  simulation_end         := 1.00000000000000E+001;",
    "  number_of_output_steps := 101;",
    "  integration_method     := RUNGE_KUTTA_4;",
    "  absolute_error         := 1.00000000000000E-006;",
    "  relative_error         := 1.00000000000000E-005;",
    "  integration_stepsize   := 1.00000000000000E-002;",
    "",
};

TEST_F(ExperimentFile, WithoutRecordedOutputs) {
  configure();
  std::vector<std::string> expected = {
      "EXPERIMENT",
      "database      :=  \"modelbase\";",
      "data_filename :=  \"(null)\";",
      "",
      "configurationfile from R",
      "open_windows     : number :=   0;",
      "buffered_outputs : number :=   0;",
      "",
  };
  expected.insert(expected.end(), kIntegration.begin(), kIntegration.end());
  EXPECT_EQ(save(), expected);
}

TEST_F(ExperimentFile, RecordedOutputsWithSystemOutputAndFrameNumbers) {
  configure();
  ASSERT_EQ(command("conf datf#result.dat#ASCII"), 1);
  // Recorded outputs as "conf" "outp" and "conf" "grap" leave them; the
  // last output has no frame number and the fourth names no block.
  sim->outputRecords = {{"R", "y", nullptr},
                        {"R.a.a1", "y1", nullptr},
                        {"R.a", "ya", nullptr},
                        {"R.zz", "y", nullptr},
                        {"R.b", "spare", nullptr}};
  sim->outputCount = 5;
  sim->frames = {1, 0, 12, 3};
  sim->maxFrame = 12;
  std::vector<std::string> expected = {
      "EXPERIMENT",
      "database      :=  \"modelbase\";",
      "data_filename :=  \"result.dat\";",
      "",
      "configurationfile from R",
      "open_windows     : number :=   1;",
      "buffered_outputs : number :=   5;",
      "",
      "informations :",
      "  system   output   frame   y_axis_min    y_axis_max",
      "     0        1       1     0.00000E+000   1.00000E+006 ;",
      "     1        1       0     0.00000E+000   1.00000E+006 ;",
      "    -1       -1      12     0.00000E+000   1.00000E+006 ;",
      "    -1       -1       3     0.00000E+000   1.00000E+006 ;",
      "     2        2       0     0.00000E+000   1.00000E+006 ;",
      "",
  };
  expected.insert(expected.end(), kIntegration.begin(), kIntegration.end());
  EXPECT_EQ(save(), expected);
}

TEST_F(ExperimentFile, OutputsAndFramesAsTheConfCommandsLeaveThem) {
  configure();
  ASSERT_EQ(command("conf outp#3#R.a.a1#R.b#R#y1#yb#y"), 1) << reply;
  ASSERT_EQ(command("conf grap#3#0#4#2"), 1) << reply;
  const std::vector<std::string> lines = save();
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[5], "open_windows     : number :=   1;");
  EXPECT_EQ(lines[6], "buffered_outputs : number :=   3;");
  EXPECT_EQ(lines[10], "     1        1       0     0.00000E+000   1.00000E+006 ;");
  EXPECT_EQ(lines[11], "     2        1       4     0.00000E+000   1.00000E+006 ;");
  EXPECT_EQ(lines[12], "     0        1       2     0.00000E+000   1.00000E+006 ;");
  EXPECT_EQ(lines[13], "");
  EXPECT_EQ(lines[14], "integration_data :");

  // The recorded outputs stay configured when another model is loaded; their
  // block paths then name no block of it.
  ASSERT_EQ(command("daba getm#" + libraryPath("test_decay.so")), 1) << reply;
  const std::vector<std::string> after = save();
  ASSERT_GE(after.size(), 13u);
  EXPECT_EQ(after[4], "configurationfile from decay");
  EXPECT_EQ(after[10], "    -1       -1       0     0.00000E+000   1.00000E+006 ;");
}

TEST_F(ExperimentFile, OutputStepCount) {
  struct Case {
    const char* time;
    const char* inte;
    const char* line;
  } cases[] = {
      {"conf time#0#10", "conf inte#0#3#0.5#0#0", "  number_of_output_steps := 4;"},
      {"conf time#1#1", "conf inte#0#0.5#0.5#0#0", "  number_of_output_steps := 1;"},
      {"conf time#0#1e300", "conf inte#0#1e-3#1#0#0",
       "  number_of_output_steps := 2147483647;"},
  };
  for (const Case& c : cases) {
    configure(c.time, c.inte);
    const std::vector<std::string> lines = save();
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[11], c.line) << c.time << " " << c.inte;
    EXPECT_EQ(lines[12], "  integration_method     := EULER;");
  }
}

TEST_F(ExperimentFile, RefusedUntilModelTimesAndMethodAreConfigured) {
  const std::string refused = "FALSE\nerror occured: experiment is not configured.\n";
  const std::string saveCommand = "conf save init#" + file + "#db";
  EXPECT_EQ(command(saveCommand), -1);
  EXPECT_EQ(reply, refused);
  ASSERT_EQ(command("daba getm#" + libraryPath("test_nested.so")), 1);
  EXPECT_EQ(command(saveCommand), -1);
  EXPECT_EQ(reply, refused);
  ASSERT_EQ(command("conf time#0#10"), 1);
  ASSERT_EQ(command("conf cons#0.1#0.01"), 1);  // steps, but no method yet
  EXPECT_EQ(command(saveCommand), -1);
  EXPECT_EQ(reply, refused);
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_EQ(command("conf inte#1#0.1#0.01#0#0"), 1);
  EXPECT_EQ(command(saveCommand), 1);
  EXPECT_TRUE(std::filesystem::exists(file));
  // A file that cannot be created; arguments that cannot be read.
  EXPECT_EQ(command("conf save init#" + (dir / "no" / "such.txt").string() + "#db"), -1);
  EXPECT_EQ(reply, "FALSE\nerror occured: unable to write double(int) value.\n");
  EXPECT_EQ(command("conf save init#" + file), 0);
  EXPECT_EQ(reply, "FALSE\nerror occured: unable to read value.\n");
}

// A full disk may stop the text anywhere, up to its last byte: the command
// then fails with bit 128, and the file is the one that was there before
// (or there is none, as there was none), with nothing left beside it.
TEST_F(ExperimentFile, TextThatDoesNotAllReachTheFileFailsWithBit128) {
  const std::string text = longDescription();
  ASSERT_GT(text.size(), 8192u);
  const std::string older = "EXPERIMENT\nan older description\n";
  const std::size_t cases[] = {0, 100, 4096, text.size() - 1, text.size()};
  for (const std::size_t room : cases) {
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(std::to_string(room) + (existed ? " over an older file" : " a new file"));
      std::filesystem::remove(file);
      if (existed) std::ofstream(file, std::ios::binary) << older;
      std::int32_t result = 0;
      {
        const testsupport::FileSizeLimit full(room);
        result = command("conf save init#" + file + "#modelbase");
      }
      std::ifstream in(file, std::ios::binary);
      const std::string content(std::istreambuf_iterator<char>(in), {});
      if (room < text.size()) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(reply, "FALSE\nerror occured: unable to write double(int) value.\n");
        EXPECT_EQ(std::filesystem::exists(file), existed);
        EXPECT_EQ(content, existed ? older : "");
      } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(reply, "TRUE\n\n");
        EXPECT_EQ(content, text);
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                              std::filesystem::directory_iterator()),
                1 - (room < text.size() && !existed ? 1 : 0))
          << "a file left beside it";
    }
  }
}

// Who may save a description, and what the file is afterwards: as writing
// it in place made it. Where a new file beside it can give exactly that (the
// saver may write the file, it has one name, its owner and group can be
// kept, the folder takes a new file), the new file takes its place, private
// to the saver until it has the file's permissions and owner (where there
// was no file, made with what a plain create gives it); otherwise the
// file is written in place, and a file the saver may not write is kept with
// bit 128. Each save runs in a child process as the saver (the fixtures are
// made as the administrator).
namespace saver {

constexpr uid_t kOwner = 60001;
constexpr uid_t kOther = 60002;
constexpr gid_t kOwners = 60011;  // the owner's own group
constexpr gid_t kOthers = 60012;  // the other user's own group
constexpr gid_t kShared = 60010;  // a group of both, where a case says so

struct Who {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;  // further groups
};

// What a save came to, seen from inside the saving process.
struct Seen {
  std::int32_t result = 0;
  std::string reply;
  int madeMode = -1;   // the new file's permissions when it was made; -1 none made
  int readyMode = -1;  // its permissions just before it takes the file's place
  long readyUid = -1;
  long readyGid = -1;
};

Seen g_seen;

void look(platform::FileStep step, const char* path) {
  struct stat info {};
  if (::lstat(path, &info) != 0) return;
  if (step == platform::FileStep::TemporaryMade) {
    g_seen.madeMode = static_cast<int>(info.st_mode & 07777);
  } else if (step == platform::FileStep::TemporaryReady) {
    g_seen.readyMode = static_cast<int>(info.st_mode & 07777);
    g_seen.readyUid = static_cast<long>(info.st_uid);
    g_seen.readyGid = static_cast<long>(info.st_gid);
  }
}

}  // namespace saver

TEST_F(ExperimentFile, ASaveKeepsWhatWritingInPlaceKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the administrator, to save as other users";
  using saver::kOther;
  using saver::kOthers;
  using saver::kOwner;
  using saver::kOwners;
  using saver::kShared;
  enum class Way { Replaced, InPlace, Made, Kept };
  enum class Extra { None, SecondName, LinkFromAnotherFolder };
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderUid;
    gid_t folderGid;
    bool exists;
    mode_t mode;  // the file's, when it exists; else its expected mode
    uid_t uid;
    gid_t gid;
    Extra extra;
    saver::Who who;
    mode_t mask;
    Way way;
  } cases[] = {
      {"own file, own folder", 0755, kOwner, kOwners, true, 0644, kOwner, kOwners, Extra::None,
       {kOwner, kOwners, {}}, 022, Way::Replaced},
      {"own file of a group the owner is in", 0755, kOwner, kOwners, true, 0640, kOwner, kShared,
       Extra::None, {kOwner, kOwners, {kShared}}, 022, Way::Replaced},
      {"own file of a group the owner is not in", 0755, kOwner, kOwners, true, 0640, kOwner,
       kShared, Extra::None, {kOwner, kOwners, {}}, 022, Way::InPlace},
      {"another user's file, saved by the administrator", 0755, kOwner, kOwners, true, 0640,
       kOwner, kShared, Extra::None, {0, 0, {}}, 022, Way::Replaced},
      {"a read-only file in a writable folder", 0755, kOwner, kOwners, true, 0444, kOwner,
       kOwners, Extra::None, {kOwner, kOwners, {}}, 022, Way::Kept},
      {"another user's file in a folder open to all", 0777, kOwner, kOwners, true, 0644, kOther,
       kOthers, Extra::None, {kOwner, kOwners, {}}, 022, Way::Kept},
      {"a read-only file, saved by the administrator", 0755, kOwner, kOwners, true, 0444, kOwner,
       kOwners, Extra::None, {0, 0, {}}, 022, Way::Replaced},
      {"a writable file in a folder the saver may not write", 0555, kOwner, kOwners, true, 0644,
       kOwner, kOwners, Extra::None, {kOwner, kOwners, {}}, 022, Way::InPlace},
      {"another user's group-writable file in a shared sticky folder", 01777, 0, 0, true, 0664,
       kOther, kShared, Extra::None, {kOwner, kOwners, {kShared}}, 022, Way::InPlace},
      {"a link into a folder the saver may not write", 0555, kOwner, kOwners, true, 0644, kOwner,
       kOwners, Extra::LinkFromAnotherFolder, {kOwner, kOwners, {}}, 022, Way::InPlace},
      {"a file with two names", 0755, kOwner, kOwners, true, 0644, kOwner, kOwners,
       Extra::SecondName, {kOwner, kOwners, {}}, 022, Way::InPlace},
      {"a new file", 0755, kOwner, kOwners, false, 0640, kOwner, kOwners, Extra::None,
       {kOwner, kOwners, {}}, 027, Way::Made},
      {"a new file in a folder whose group its files take", 02775, kOwner, kShared, false, 0664,
       kOwner, kShared, Extra::None, {kOwner, kOwners, {kShared}}, 002, Way::Made},
      {"a new file in a folder the saver may not write", 0555, kOwner, kOwners, false, 0644,
       kOwner, kOwners, Extra::None, {kOwner, kOwners, {}}, 022, Way::Kept},
  };
  configure();
  const std::string text = kinetra::experimentDescriptionText(*sim, "base");
  const std::string older = "EXPERIMENT\nan older description\n";
  // Every saver reaches the cases' folders, whatever the file mask.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = dir / ("case" + std::to_string(++number));
    const std::filesystem::path links = dir / ("links" + std::to_string(number));
    const std::string target = (folder / "experiment.txt").string();
    std::filesystem::create_directory(folder);
    std::vector<std::string> names;  // what the folder holds afterwards
    ino_t before = 0;
    if (c.exists) {
      std::ofstream(target, std::ios::binary) << older;
      ASSERT_EQ(::chown(target.c_str(), c.uid, c.gid), 0);
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      struct stat info {};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      before = info.st_ino;
      names.push_back("experiment.txt");
    } else if (c.way != Way::Kept) {
      names.push_back("experiment.txt");
    }
    if (c.extra == Extra::SecondName) {
      std::filesystem::create_hard_link(target, folder / "second.txt");
      names.push_back("second.txt");
    }
    std::string saved = target;
    if (c.extra == Extra::LinkFromAnotherFolder) {
      std::filesystem::create_directory(links);
      std::filesystem::create_symlink(target, links / "link.txt");
      ASSERT_EQ(::chown(links.c_str(), c.who.uid, c.who.gid), 0);
      saved = (links / "link.txt").string();
    }
    ASSERT_EQ(::chown(folder.c_str(), c.folderUid, c.folderGid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

    const std::string line = inChild([&] {
      const bool as = ::setgroups(c.who.groups.size(), c.who.groups.data()) == 0 &&
                      ::setgid(c.who.gid) == 0 && ::setuid(c.who.uid) == 0;
      ::umask(c.mask);
      platform::setFileStepHook(saver::look);
      saver::g_seen.result = as ? command("conf save init#" + saved + "#base") : -99;
      const saver::Seen& seen = saver::g_seen;
      return std::to_string(seen.result) + " " + std::to_string(seen.madeMode) + " " +
             std::to_string(seen.readyMode) + " " + std::to_string(seen.readyUid) + " " +
             std::to_string(seen.readyGid) + " " + reply;
    });
    std::istringstream fields(line);
    saver::Seen seen;
    fields >> seen.result >> seen.madeMode >> seen.readyMode >> seen.readyUid >> seen.readyGid;
    seen.reply.assign(std::istreambuf_iterator<char>(fields), {});
    ASSERT_NE(seen.result, -99) << "the child could not become the saver";

    const bool savedWhole = c.way != Way::Kept;
    EXPECT_EQ(seen.result, savedWhole ? 1 : -1);
    EXPECT_EQ(seen.reply, savedWhole ? " TRUE\n\n"
                                     : " FALSE\nerror occured: unable to write double(int) value.\n");
    struct stat after {};
    const bool exists = ::stat(target.c_str(), &after) == 0;
    EXPECT_EQ(exists, c.exists || savedWhole);
    if (exists) {
      EXPECT_EQ(contentOf(target), savedWhole ? text : older);
      EXPECT_EQ(after.st_uid, c.uid) << "owner";
      EXPECT_EQ(after.st_gid, c.gid) << "group";
      EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << (after.st_mode & 07777);
    }
    if (c.way == Way::Replaced) {
      EXPECT_NE(after.st_ino, before) << "a new file in its place";
    } else if (c.exists) {
      EXPECT_EQ(after.st_ino, before) << "the file itself";
    }
    if (c.way == Way::Replaced || c.way == Way::Made) {
      EXPECT_EQ(seen.madeMode, c.way == Way::Made ? static_cast<int>(c.mode) : 0600)
          << "when made: private to the saver in place of a file, else as a plain create";
      EXPECT_EQ(seen.readyMode, static_cast<int>(c.mode)) << "the file's permissions";
      EXPECT_EQ(seen.readyUid, static_cast<long>(c.uid));
      EXPECT_EQ(seen.readyGid, static_cast<long>(c.gid));
    } else {
      EXPECT_EQ(seen.readyMode, -1) << "no new file took the file's place";
    }
    if (c.extra == Extra::SecondName) {
      EXPECT_EQ(contentOf((folder / "second.txt").string()), text);
    }
    if (c.extra == Extra::LinkFromAnotherFolder) {
      EXPECT_TRUE(std::filesystem::is_symlink(links / "link.txt"));
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, names) << "nothing left beside the file";
  }
}

// A description where there was none is made as a plain create with mode
// 0666 makes a file in its folder: here a folder whose default access list
// lets another user read and write its files, which the system applies in
// place of the file mask. The description's permissions and access list are
// those of a file made so beside it.
TEST_F(ExperimentFile, ANewDescriptionGetsWhatAPlainCreateGives) {
  configure();
  // user::rw-, user:60002:rw-, group::r--, mask::rw-, other::r--, in the
  // system's form of the attribute: a version, then tag, permissions and id
  // of each entry, little-endian.
  std::string list;
  const auto put = [&list](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) list += static_cast<char>(value >> (8 * i) & 0xff);
  };
  constexpr std::uint32_t kNoId = 0xffffffff;
  const std::uint32_t entries[][3] = {
      {0x01, 6, kNoId}, {0x02, 6, 60002}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 4, kNoId}};
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  const std::string folder = (dir / "shared").string();
  std::filesystem::create_directory(folder);
  if (::setxattr(folder.c_str(), "system.posix_acl_default", list.data(), list.size(), 0) != 0) {
    GTEST_SKIP() << "no default access list on this file system: " << std::strerror(errno);
  }
  const std::string plain = folder + "/plain.txt";
  const std::string saved = folder + "/experiment.txt";
  const mode_t previous = ::umask(022);
  const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  const std::int32_t result = command("conf save init#" + saved + "#base");
  ::umask(previous);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(result, 1) << reply;
  EXPECT_EQ(contentOf(saved), kinetra::experimentDescriptionText(*sim, "base"));
  // Its permissions and access list.
  const auto made = [](const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::string("none");
    char access[256];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", access, sizeof access);
    std::ostringstream text;
    text << std::oct << (info.st_mode & 07777) << std::hex;
    for (ssize_t i = 0; i < n; ++i) text << ' ' << (static_cast<unsigned>(access[i]) & 0xff);
    return text.str();
  };
  EXPECT_EQ(made(saved), made(plain));
  EXPECT_EQ(made(plain).substr(0, 4), "664 ") << "the default list, not the file mask";
}

// The file system the child that calls it mounts for itself at `at`: 64 KiB
// of room and 16 inodes, in a mount namespace of its own (and a user
// namespace of its own, which gives it the right, where the administrator's
// own is not had). Empty when it is mounted, else why not.
std::string mountSmallFileSystem(const std::string& at) {
  const auto why = [](const char* step) { return std::string(step) + ": " + std::strerror(errno); };
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return why("a user namespace");
    for (const auto& [path, text] :
         {std::pair<const char*, std::string>{"/proc/self/setgroups", "deny"},
          {"/proc/self/uid_map", "0 " + uid + " 1"},
          {"/proc/self/gid_map", "0 " + gid + " 1"}}) {
      const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
      const bool written =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      if (!written) return why(path);
    }
  }
  // Nothing mounted here reaches the namespace of the test.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return why("private");
  if (::mount("small", at.c_str(), "tmpfs", 0, "size=64k,nr_inodes=16") != 0) {
    return why("tmpfs");
  }
  return "";
}

// A full disk or a file-size limit where the description is written in
// place (a file with a second name, a folder that takes no new file because
// no inode is left): the old text stays untouched until the room for the new
// one is had, blocks for each of its bytes and a limit not below its length;
// where it cannot be had, the command fails with bit 128 and the file is as
// it was, under each of its names, as it is where a new file beside it takes
// the text (one name). With no inode left but room for the text, it is
// saved; a text shorter than the old one needs no room where the old one has
// its blocks, but does where the old file has a hole. Each case runs in a
// child on a small file system of its own.
TEST_F(ExperimentFile, AFullDiskLeavesTheOldTextWholeWhereItWritesInPlace) {
  const std::string text = longDescription();
  ASSERT_GT(text.size(), 8192u);
  // The old file: a short text; one longer than the new text or as long;
  // a short text and then a hole, the whole longer than the new text.
  enum Older { Short, Longer, Equal, Sparse };
  struct Case {
    const char* name;
    bool secondName;
    Older older;
    bool blocksLeft;
    bool inodesLeft;
    rlim_t limit;  // the file-size limit of the save; 0: the new text's length
    bool saved;
  } cases[] = {
      {"one name, no blocks left", false, Short, false, true, 0, false},
      {"two names, no blocks left", true, Short, false, true, 0, false},
      {"no inode and no block left", false, Short, false, false, 0, false},
      {"no inode left, blocks left", false, Short, true, false, 0, true},
      {"two names, no blocks left, a shorter text", true, Longer, false, true, 0, true},
      {"two names, no blocks left, an old text then a hole", true, Sparse, false, true, 0, false},
      {"no inode or block left, an old text then a hole", false, Sparse, false, false, 0, false},
      {"two names, a shorter text, a limit below it", true, Longer, true, true, 3000, false},
      {"two names, a text as long, a limit below it", true, Equal, true, true, 9000, false},
      {"two names, a text as long, a limit at its length", true, Equal, true, true, 0, true},
  };
  const std::string small = (dir / "small").string();
  std::filesystem::create_directory(small);
  const std::string target = small + "/experiment.txt";
  const std::string second = small + "/second.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string older = "EXPERIMENT\nan older description\n";
    if (c.older == Longer) older += std::string(text.size(), '#') + "\n";
    if (c.older == Equal) older.resize(text.size(), '#');
    const std::size_t written = older.size();
    if (c.older == Sparse) older.resize(2 * text.size(), '\0');
    const std::string line = inChild([&] {
      const std::string failed = mountSmallFileSystem(small);
      if (!failed.empty()) return "skip " + failed;
      std::ofstream(target, std::ios::binary) << older.substr(0, written);
      std::filesystem::resize_file(target, older.size());
      if (c.secondName) std::filesystem::create_hard_link(target, second);
      if (!c.blocksLeft) {
        const int fd = ::open((small + "/blocks").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const std::string block(4096, 'b');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
      }
      for (int i = 0; !c.inodesLeft; ++i) {
        const std::string name = small + "/inode" + std::to_string(i);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) break;
        ::close(fd);
      }
      std::int32_t result = 0;
      {
        const testsupport::FileSizeLimit limit(c.limit > 0 ? c.limit : text.size());
        result = command("conf save init#" + target + "#modelbase");
      }
      // What each name holds, and what else the folder holds.
      const auto holds = [&](const std::string& path) -> std::string {
        if (!std::filesystem::exists(path)) return "none";
        const std::string content = contentOf(path);
        if (content == text) return "new";
        return content == older ? "old" : "other:" + std::to_string(content.size());
      };
      int beside = 0;
      for (const auto& entry : std::filesystem::directory_iterator(small)) {
        const std::string name = entry.path().filename().string();
        beside += name == "blocks" || name.rfind("inode", 0) == 0 || name == "experiment.txt" ||
                          name == "second.txt"
                      ? 0
                      : 1;
      }
      return std::to_string(result) + " " + holds(target) + " " +
             (c.secondName ? holds(second) : "-") + " " + std::to_string(beside) + " " + reply;
    });
    if (line.rfind("skip ", 0) == 0) {
      GTEST_SKIP() << "no small file system of its own here (" << line.substr(5) << ")";
    }
    const std::string held = c.saved ? "new" : "old";
    const std::string expected =
        (c.saved ? "1 " : "-1 ") + held + " " + (c.secondName ? held : "-") + " 0 " +
        (c.saved ? "TRUE\n\n" : "FALSE\nerror occured: unable to write double(int) value.\n");
    EXPECT_EQ(line, expected);
  }
}

}  // namespace
