// Values on the command line that the option parser would let through or turn into another
// value (NaN past a range check, "-1" as 2^64 - 1, a field too large for the road) are refused
// naming the flag, before any work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int rc = -1;
  std::string out;
};

Outcome run(const std::string& args) {
  Outcome r;
  const std::string cmd = std::string(OSTREL_PROGRAM) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(CommandLine, NumbersThatWouldWrapOrSlipPastARangeAreRefusedByTheFlag) {
  const std::string commands = run("--help").out;
  const struct {
    const char* command;
    const char* args;
    const char* message;
  } cases[] = {
      {"race", "--seed -1", "--seed: must be a whole number from 0 to 18446744073709551615"},
      {"race", "--seed 18446744073709551616", "--seed: is larger than 18446744073709551615"},
      {"race", "--seed 1.5", "--seed: must be a whole number"},
      {"race", "--seconds nan", "--seconds: must be a finite number, not nan"},
      {"race", "--seconds inf", "--seconds: must be a finite number"},
      {"race", "--seconds 1e400", "--seconds: must be a finite number"},
      {"race", "--seconds 0", "--seconds: Value 0 not in range"},
      {"race", "--riders 40", "40 riders do not fit on road"},
      {"demo", "--seconds nan", "--seconds: must be a finite number"},
      {"demo", "--seed -1", "--seed: must be a whole number"},
      {"bike", "--autoplay --time-limit nan", "--time-limit: must be a finite number"},
      {"bike", "--seed -1", "--seed: must be a whole number"},
      {"ride", "--seed -1", "--seed: must be a whole number"},
      {"ride", "--frame-time nan", "--frame-time: must be a finite number"},
  };
  for (const auto& c : cases) {
    if (commands.find(std::string("  ") + c.command) == std::string::npos) continue;  // not in this build
    const std::string args = std::string(c.command) + " " + c.args;
    SCOPED_TRACE(args);
    const Outcome r = run(args);
    EXPECT_NE(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// A folder of the test's own with files in it, removed with it also when the test fails.
struct Folder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("ostrel_apps_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~Folder() { std::filesystem::remove_all(dir); }
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream((dir / name).string(), std::ios::binary) << bytes;
    return (dir / name).string();
  }
  std::string read(const std::string& name) const {
    std::ifstream f((dir / name).string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(CommandLine, OutputsThatCannotBeWrittenAreRefusedBeforeTheRun) {
  const std::string commands = run("--help").out;
  Folder f;
  const std::string wav = f.put("old.wav", std::string(1000, 'w'));
  const std::string log = f.put("old.log", "the last run's log\n");
  std::filesystem::create_directory(f.dir / "shots");
  const std::string dir = (f.dir / "shots").string(), missing = (f.dir / "none").string();
  const std::vector<std::string> before = f.names();
  const struct {
    const char* command;
    std::string args;
    std::string message;
  } cases[] = {
      {"ride", "--screenshot /dev/full", "--screenshot /dev/full: is not a regular file"},
      {"ride", "--screenshot " + dir, "--screenshot " + dir + ": is a directory"},
      {"ride", "--screenshot " + missing + "/x.png",
       "--screenshot " + missing + "/x.png: cannot create a file in " + missing +
           " (No such file or directory)"},
      {"demo", "--view --screenshot /dev/full", "--screenshot /dev/full: is not a regular file"},
      {"bike", "--screenshot /dev/full", "--screenshot /dev/full: is not a regular file"},
  };
  for (const auto& c : cases) {
    if (commands.find(std::string("  ") + c.command) == std::string::npos) continue;  // not in this build
    // The other outputs are good, and the files there stay as they were.
    const std::string args =
        std::string(c.command) + " --frames 1 --mute " + c.args + " --audio-out " + wav + " --log " + log;
    SCOPED_TRACE(args);
    const Outcome r = run(args);
    EXPECT_NE(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frames/s"), std::string::npos) << r.out;  // no frame was run
    EXPECT_EQ(f.read("old.wav"), std::string(1000, 'w'));
    EXPECT_EQ(f.read("old.log"), "the last run's log\n");
    EXPECT_EQ(f.names(), before);
  }
  // A bad sound target as well: the screenshot that could be written is not begun either.
  if (commands.find("  ride") != std::string::npos) {
    const Outcome r = run("ride --frames 1 --mute --audio-out /dev/full --screenshot " + dir + "/x.png");
    EXPECT_NE(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("--audio-out /dev/full: is not a regular file"), std::string::npos) << r.out;
    EXPECT_EQ(f.names(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

TEST(CommandLine, TheLargestSeedIsKeptAsGiven) {
  const Outcome r = run("race --riders 1 --seconds 0.02 --json --seed 18446744073709551615");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("\"seed\": 18446744073709551615"), std::string::npos) << r.out;
}

}  // namespace
