/*
 * Checks how files are written whole, streamed and read under a size limit, against the real file
 * system. The fixture gives each test an empty folder of its own; put() and read() prepare and
 * inspect files without the code under test, names() shows leftovers, and errorOf() turns a thrown
 * FileError into its text. Failures come from the system itself: device files, a dangling link and
 * a lowered file size limit. Several expected texts therefore hold the system's own wording of the
 * error.
 */
#include "platform/core/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("ostrel-files-" + std::to_string(::getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder name holds the process id and the test name, so parallel runs do not meet; a
    // leftover from an earlier process with the same id is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string read(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Names in the folder: a failed or finished write leaves no temporary behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  template <class F>
  static std::string errorOf(F&& f) {
    // Other exception types pass through and fail the test. A call that throws nothing gives a
    // text that matches none of the expected reasons.
    try {
      f();
    } catch (const Engine::FileError& e) {
      return e.what();
    }
    return "no error";
  }

  fs::path dir;
};

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesKeepingPermissionsAndLinks) {
  const fs::path file = dir / "out.bin";
  // The explicit length of 7 keeps the zero byte and the x; without it the string would end after
  // "first".
  Engine::writeFileAtomic(file, std::string("first\0x", 7));
  EXPECT_EQ(read(file), std::string("first\0x", 7));

  ::chmod(file.c_str(), 0640);
  Engine::writeFileAtomic(file, "second");
  EXPECT_EQ(read(file), "second");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a link: the file it names changes, the link stays a link.
  fs::create_symlink(file, dir / "link");
  Engine::writeFileAtomic(dir / "link", "third");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read(file), "third");
  EXPECT_EQ(names(), (std::vector<std::string>{"link", "out.bin"}));
}

TEST_F(FilesTest, AtomicWriteRefusesWhatIsNotARegularFileAndLeavesIt) {
  fs::create_directory(dir / "sub");
  put(dir / "sub" / "inside", "kept");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const struct {
    fs::path target;
    std::string reason;
  } cases[] = {
      {dir / "sub", "is a directory"},
      {"/dev/full", "is not a regular file"},
      {"/dev/null", "is not a regular file"},
      {dir / "dangling", "is a symbolic link to nothing"},
      {dir / "missing" / "x.png", "file in " + (dir / "missing").string() + " (No such file or directory)"},
  };
  // The check before a long run refuses what the write at its end would.
  for (const auto& c : cases)
    for (const std::string& error : {errorOf([&] { Engine::writeFileAtomic(c.target, "data"); }),
                                     errorOf([&] { Engine::checkWritableTarget(c.target); })}) {
      EXPECT_THAT(error, HasSubstr(c.target.string() + ": ")) << c.target;
      EXPECT_THAT(error, HasSubstr(c.reason)) << c.target;
    }
  EXPECT_EQ(read(dir / "sub" / "inside"), "kept");

  // And passes what it would write, touching nothing: no file made, the old one as it was.
  put(dir / "old.png", "kept");
  const std::vector<std::string> before = names();
  Engine::checkWritableTarget(dir / "old.png");
  Engine::checkWritableTarget(dir / "new.png");
  EXPECT_EQ(names(), before);
  EXPECT_EQ(read(dir / "old.png"), "kept");
}

TEST_F(FilesTest, FailedOrAbandonedWriteKeepsTheOldFile) {
  const fs::path file = dir / "shot.png";
  put(file, "old picture");

  // The file size limit makes the write itself fail part way, as a full disk would.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is ignored
  // the write returns an error instead, so this has to come before the limit is lowered.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit goes down to 1000; the hard limit stays, so an unprivileged process can
  // raise the soft one again. The 5000 bytes below then fail part way.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = errorOf([&] { Engine::writeFileAtomic(file, std::string(5000, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_THAT(error, HasSubstr(file.string() + ": write failed (File too large)"));
  EXPECT_EQ(read(file), "old picture");

  {
    Engine::AtomicFile partial(file);
    partial.write("half of a new pic");
  }  // no commit: as if the run ended on an exception
  EXPECT_EQ(read(file), "old picture");
  EXPECT_EQ(names(), std::vector<std::string>{"shot.png"});
}

// A process killed while it wrote leaves its temporary; the name tells whose it was, so that
// only one whose writer is gone is taken for abandoned.
TEST_F(FilesTest, AnAbandonedTemporaryIsKnownByItsNameAndItsEndedProcess) {
  const pid_t child = ::fork();
  // The child leaves through _exit so that it runs neither the remaining tests nor the exit
  // handlers it inherited. The parent then has to wait for it, because an ended child keeps its
  // process id until it is reaped.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string ended = std::to_string(child), alive = std::to_string(::getpid());
  // A name is made of a dot, the target, a dot, the process id, a dash, a number and .tmp. The
  // target may itself hold dots and dashes, as checkpoint-2.safetensors does, so the first dot or
  // dash does not mark where the id begins. An empty target means the name is not taken for an
  // abandoned temporary.
  const struct {
    std::string name;
    std::string target;
  } cases[] = {
      {".checkpoint-2.safetensors." + ended + "-3.tmp", "checkpoint-2.safetensors"},
      {".learning-curve.gp." + ended + "-0.tmp", "learning-curve.gp"},
      {".checkpoint-2.safetensors." + alive + "-3.tmp", ""},  // still being written
      {"checkpoint-2.safetensors." + ended + "-3.tmp", ""},
      {".checkpoint-2.safetensors." + ended + ".tmp", ""},
      {".checkpoint-2.safetensors." + ended + "-x.tmp", ""},
      {"." + ended + "-3.tmp", ""},
      {".tmp", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Engine::abandonedTemporaryTarget(c.name), c.target) << c.name;
  // What AtomicFile makes while it writes is one such name, of this process.
  Engine::AtomicFile open(dir / "x.json");
  const std::vector<std::string> inFolder = names();
  ASSERT_EQ(inFolder.size(), 1u);
  EXPECT_THAT(inFolder[0], testing::StartsWith(".x.json." + alive + "-"));
}

TEST_F(FilesTest, StreamFileReportsAFailedWriteAtOnce) {
  Engine::StreamFile full("/dev/full");
  EXPECT_THAT(errorOf([&] { full.write("step,reward\n"); }),
              HasSubstr("/dev/full: write failed (No space left on device)"));

  const fs::path rows = dir / "rows.csv";
  {
    Engine::StreamFile csv(rows);
    csv.write("a,b\n");
    csv.flush();
    // Neither flushed nor closed by hand: this row has to reach the file when csv goes out of
    // scope, before the file is opened again to append.
    csv.write("1,2\n");
  }
  {
    Engine::StreamFile more(rows, Engine::StreamFile::Mode::Append);
    more.write("3,4\n");
    more.close();
  }
  EXPECT_EQ(read(rows), "a,b\n1,2\n3,4\n");
  EXPECT_THAT(errorOf([&] { Engine::StreamFile d(dir); }), HasSubstr(dir.string() + ": is a directory"));
}

TEST_F(FilesTest, LimitedReadRefusesDirectoriesDevicesAndLargeFilesByName) {
  const fs::path file = dir / "settings.json";
  put(file, "{\"a\": 1}");
  // The text is exactly 8 bytes, so a limit of 8 passes and the 7 in the table below is refused:
  // the limit is inclusive.
  EXPECT_EQ(Engine::readFileLimited(file, 8, "settings file"), "{\"a\": 1}");
  EXPECT_EQ(Engine::regularFileSize(file, "settings file"), 8u);

  const struct {
    fs::path path;
    std::uintmax_t limit;
    const char* reason;
  } cases[] = {
      {file, 7, "the settings file is 8 bytes; the limit is 7 bytes"},
      {dir, 100, "is a directory, not a settings file"},
      {"/dev/zero", 100, "is not a regular file, not a settings file"},
      {dir / "none.json", 100, "cannot be opened (No such file or directory)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOf([&] { Engine::readFileLimited(c.path, c.limit, "settings file"); }),
              c.path.string() + ": " + c.reason);
}

}  // namespace
