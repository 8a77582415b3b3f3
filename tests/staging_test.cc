// Outputs that a script can trust, under the real program: a close that
// fails is a write fault, on a real FUSE file system that reports it only
// there; on the command line a run that does not end complete leaves no file
// of its own, --overwrite replaces a whole set only with a complete one, a
// link at an output name is replaced as a name, and a name too long for the
// directory stops the run before any work.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "command_runs.h"
#include "piped_program.h"
#include "scratch_dir.h"
#include "shell_words.h"
#include "test_files.h"
#include "whole_runs.h"

namespace {

using namespace mesh::support;

constexpr double kLat = 35.7085, kLon = 139.8128;
const std::string kCentre = "35.7085,139.8128";

/// A Python that has fusepy (Debian's python3-fusepy), or nullopt.
std::optional<std::string> fusePython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = shellWord(python) + " -c 'import fusepy' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return std::string(python);
  }
  return std::nullopt;
}

/// Why no FUSE file system can be made here; empty when it may (`python` set).
std::string withoutFuse(std::optional<std::string>& python) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse here to mount a FUSE file system on";
  python = fusePython();
  if (!python) return "fusepy cannot be imported (python3-fusepy, installed by tools/install-deps.sh --tests as root)";
  return {};
}

/// tests/failing_close_fs.py mounted on `where`/mount, over `where`/backing:
/// the close of the `nth` file created there fails with `error`, after
/// `seconds`. `why` says why it could not be mounted; it is unmounted at the
/// end, whatever happened.
class FailingCloseMount {
 public:
  FailingCloseMount(const fs::path& where, const std::string& python, const char* error, int nth,
                    double seconds = 0)
      : mount_(where / "mount"), log_(where / "fs.log") {
    fs::create_directories(where / "backing");
    fs::create_directories(mount_);
    const ChildEnvironment environment;
    const ChildArguments command({SOURCE_DIR "/tests/failing_close_fs.py", (where / "backing").string(),
                                  mount_.string(), error, std::to_string(nth), std::to_string(seconds)},
                                 python.c_str());
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (input < 0 || output < 0) std::abort();
    Limits limits;
    limits.program = python.c_str();
    pid_ = startChild(where, limits, ChildStreams{input, output, output}, environment, &command);
    close(input);
    close(output);
    for (const double limit = now() + 10; now() < limit; usleep(20'000)) {
      if (isMounted()) return;
      if (exitedNow(pid_) != -2) break;
    }
    why_ = "the FUSE file system could not be mounted (no CAP_SYS_ADMIN or fusermount?): " + readFile(log_);
  }
  ~FailingCloseMount() {
    if (isMounted()) {
      const std::string command = "{ fusermount -u " + shellWord(mount_) + " || umount " + shellWord(mount_) +
                                  " || umount -l " + shellWord(mount_) + "; } >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not unmount " << mount_;
    }
    for (const double limit = now() + 5; exitedNow(pid_) == -2 && now() < limit;) usleep(10'000);
    killChild(pid_);
  }
  FailingCloseMount(const FailingCloseMount&) = delete;
  FailingCloseMount& operator=(const FailingCloseMount&) = delete;

  const std::string& why() const { return why_; }
  const fs::path& dir() const { return mount_; }
  /// Whether the slow close has begun.
  bool closing() const { return readFile(log_).find("flush") != std::string::npos; }

 private:
  bool isMounted() const {
    struct stat inside {}, outside {};
    return stat(mount_.c_str(), &inside) == 0 && stat(mount_.parent_path().c_str(), &outside) == 0 &&
           inside.st_dev != outside.st_dev;
  }
  fs::path mount_, log_;
  pid_t pid_ = -1;
  std::string why_;
};

/// A sample medium of one sheet (533946), streams for the command line's runs,
/// and working directories made on demand.
class Outputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir("staging");
    medium_ = scratch_->path() / "medium";
    if (!makeMedium(medium_, "533946 1 1 5")) medium_.clear();
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(medium_.empty()) << "make_medium";
    signal(SIGPIPE, SIG_IGN);
  }
  static fs::path newDir(const std::string& stem) {
    static int count = 0;
    const fs::path dir = scratch_->path() / (stem + std::to_string(count++));
    fs::create_directories(dir);
    return dir;
  }
  /// The command line in `dir` with the medium, the centre and `more`. Its
  /// reports are read off the transcript, which keeps the system's own texts.
  static Ran run(const fs::path& dir, const std::vector<std::string>& more, const std::string& centre = kCentre,
                 const Limits& limits = {}) {
    std::vector<std::string> arguments{"-m", medium_.string(), "-c", centre};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const fs::path streams = newDir("streams");
    return runWith(dir, streams, arguments, {}, limits);
  }
  /// What a complete command-line run writes, by name.
  static std::map<std::string, std::string> completeSet(const std::vector<std::string>& more) {
    const fs::path dir = newDir("reference");
    const Ran ran = run(dir, more);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return entriesOf(dir);
  }

  static ScratchDir* scratch_;
  static fs::path medium_;
};
ScratchDir* Outputs::scratch_ = nullptr;
fs::path Outputs::medium_;

TEST_F(Outputs, AFailedCloseIsAWriteFaultNamingTheFileAndLeavesNoRunLog) {
  std::optional<std::string> python;
  if (const std::string why = withoutFuse(python); !why.empty()) GTEST_SKIP() << why;
  // The files are created in this order, in the dialogue and (under names of
  // their own) on the command line, the GeoTIFF before the run log. 0: no
  // close fails.
  struct Case {
    int nth;
    const char* error;
    const char* file;
    bool geotiff;  ///< the command line only: the dialogue writes none
  };
  const Case cases[] = {{1, "EIO", "area.tmp", false},
                        {2, "ENOSPC", "area.txt", false},
                        {3, "EDQUOT", "area_log.txt", false},
                        // After the GeoTIFF was written: it goes too.
                        {4, "EDQUOT", "area_log.txt", true},
                        {0, "EIO", "", false}};
  const auto complete = completeSet({"-o", "area"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.error) + " at the close of " + (c.nth ? c.file : "no file") +
                 (c.geotiff ? " with --geotiff" : ""));
    for (bool commandLine : {false, true}) {
      if (c.geotiff && !commandLine) continue;
      SCOPED_TRACE(commandLine ? "command line" : "dialogue");
      FailingCloseMount mount(newDir("fuse"), *python, c.error, c.nth);
      if (!mount.why().empty()) GTEST_SKIP() << mount.why();
      std::string report;
      int status = -1;
      if (commandLine) {
        std::vector<std::string> arguments{"-o", "area"};
        if (c.geotiff) arguments.push_back("--geotiff");
        const Ran ran = run(mount.dir(), arguments);
        status = ran.status;
        report = unwrapped(ran.out);
      } else {
        const RunResult ran = runProgram(mount.dir(), answers(medium_.string(), kLat, kLon, "area"));
        status = ran.status;
        report = unwrapped(ran.console);
      }
      const auto files = entriesOf(mount.dir());
      if (c.nth == 0) {
        EXPECT_EQ(status, 0) << report;
        EXPECT_EQ(files, complete);
        if (commandLine) {
          // Over the old set, on a file system without renameat2's flags.
          const Ran again = run(mount.dir(), {"-o", "area", "--overwrite"});
          EXPECT_EQ(again.status, 0) << again.err;
          EXPECT_EQ(entriesOf(mount.dir()), complete);
        }
        continue;
      }
      EXPECT_EQ(status, commandLine ? 1 : 0) << report;
      EXPECT_EQ(errorCode(report), 67) << report;
      EXPECT_NE(report.find(utf8(u8"書き込みに失敗しました：") + c.file), std::string::npos) << report;
      EXPECT_EQ(files.count("area_log.txt"), 0u);
      // The dialogue keeps the files it wrote; the command line leaves none.
      if (commandLine) {
        EXPECT_TRUE(files.empty());
      }
    }
  }
}

TEST_F(Outputs, ACloseCutShortIsTheSignalsEndOnlyWhenASignalCame) {
  std::optional<std::string> python;
  if (const std::string why = withoutFuse(python); !why.empty()) GTEST_SKIP() << why;
  // The grid file's close takes a second and then reports EINTR. With SIGTERM
  // sent meanwhile, the run ends as SIGTERM does; without a signal the close
  // may have lost writes: a write fault.
  for (bool signalled : {true, false}) {
    SCOPED_TRACE(signalled ? "SIGTERM during the close" : "no signal");
    FailingCloseMount mount(newDir("fuse"), *python, "EINTR", 2, signalled ? 1.0 : 0);
    if (!mount.why().empty()) GTEST_SKIP() << mount.why();
    const Ran ran = runWith(mount.dir(), newDir("streams"), {"-m", medium_.string(), "-c", kCentre, "-o", "area"},
                            [&](pid_t pid, const fs::path&) {
                              if (!signalled) return;
                              for (const double limit = now() + 30; !mount.closing() && now() < limit;) usleep(5'000);
                              kill(pid, SIGTERM);
                            });
    EXPECT_EQ(ran.status, signalled ? 128 + SIGTERM : 1) << ran.err;
    if (!signalled) {
      EXPECT_EQ(errorCode(unwrapped(ran.out)), 67) << ran.out;
    }
    EXPECT_TRUE(entriesOf(mount.dir()).empty());
  }
}

TEST_F(Outputs, ARunThatFailsLeavesNothingAndTheSameRunThenSucceeds) {
  struct Case {
    const char* what;
    std::string centre;
    Limits limits;
  };
  Limits full;
  full.fileSize = 4096;  // a real full disk for every file the run writes
  const Case cases[] = {{"a full disk", kCentre, full}, {"a window without a point", "10.5,139.8", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = newDir("failing");
    const Ran failed = run(dir, {"-o", "area", "--geotiff"}, c.centre, c.limits);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(entriesOf(dir).empty());
    const Ran again = run(dir, {"-o", "area", "--geotiff"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(entriesOf(dir).size(), 3u);
  }
}

TEST_F(Outputs, OverwriteReplacesAWholeSetOnlyWithACompleteOne) {
  const auto complete = completeSet({"-o", "area", "--geotiff"});
  const fs::path dir = newDir("overwrite");
  std::map<std::string, std::string> old;
  for (const char* name : {"area.txt", "area_log.txt", "area.tif"}) old[name] = std::string("old ") + name;
  for (const auto& [name, bytes] : old) writeFile(dir / name, bytes);
  std::map<std::string, ino_t> inodes;
  for (const auto& [name, bytes] : old) {
    struct stat st {};
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    inodes[name] = st.st_ino;
  }
  // Without --overwrite the old set stops the run; with it, a run that fails
  // leaves the old files as they were, the very same files.
  EXPECT_EQ(run(dir, {"-o", "area", "--geotiff"}).status, 1);
  const Ran failed = run(dir, {"-o", "area", "--geotiff", "--overwrite"}, "10.5,139.8");
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(entriesOf(dir), old);
  for (const auto& [name, inode] : inodes) {
    struct stat st {};
    EXPECT_EQ(stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << name;
  }
  // Complete: the whole new set, the bytes of any complete run; a point list
  // left over by a run cut short goes with the old set.
  writeFile(dir / "area.tmp", "left over");
  const Ran replaced = run(dir, {"-o", "area", "--geotiff", "--overwrite"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(entriesOf(dir), complete);
}

TEST_F(Outputs, ALinkAtAnOutputNameIsReplacedAsAName) {
  const auto complete = completeSet({"-o", "area"});
  const fs::path dir = newDir("link");
  writeFile(dir.parent_path() / "target", "not the program's");
  fs::create_symlink("../target", dir / "area.txt");
  fs::create_symlink("nowhere", dir / "area_log.txt");
  const Ran ran = run(dir, {"-o", "area", "--overwrite"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(entriesOf(dir), complete);
  EXPECT_FALSE(fs::is_symlink(dir / "area.txt"));
  EXPECT_EQ(readFile(dir.parent_path() / "target"), "not the program's");
}

TEST_F(Outputs, ANameTooLongForTheDirectoryStopsTheRunBeforeAnyWork) {
  const long longest = pathconf(scratch_->path().c_str(), _PC_NAME_MAX);
  if (longest != 255) GTEST_SKIP() << "names here hold " << longest << " bytes, not 255";
  // "_log.txt" makes 256 to 259 bytes of a base name of 248 to 251; the
  // medium is not even looked at (nowhere would be error 63).
  for (size_t length : {248u, 251u}) {
    for (bool geotiff : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (geotiff ? " --geotiff" : ""));
      const fs::path dir = newDir("long");
      const std::string base(length, 'n');
      std::vector<std::string> arguments{"-m", "nowhere", "-c", kCentre, "-o", base};
      if (geotiff) arguments.push_back("--geotiff");
      const Ran ran = runWith(dir, newDir("streams"), arguments);
      const std::string report = unwrapped(ran.out);
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(errorCode(report), 55) << report;
      EXPECT_NE(report.find(base + "_log.txt"), std::string::npos) << report;
      EXPECT_TRUE(entriesOf(dir).empty());
    }
  }
  // 247 bytes: every name fits, the longest of exactly 255 bytes.
  const fs::path dir = newDir("fits");
  const std::string base(247, 'f');
  const Ran ran = run(dir, {"-o", base, "--geotiff"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  const auto files = entriesOf(dir);
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files.count(base + "_log.txt"), 1u);
}

}  // namespace
