// ostrel-train run as a user runs it: flags the parser would let through or turn into another
// value are refused naming the flag before any work, and a limit the system sets on a write
// fails that write naming its file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "TrainProgram.h"
#include "support/ScratchFolder.h"
#include "train/TrainConfig.h"

namespace {

namespace fs = std::filesystem;
using Ostrel::Testing::ScratchFolder;
using ::testing::HasSubstr;
using TrainProgram::slurp;
using TrainProgram::startTrainer;
using TrainProgram::waitFor;

TEST(TrainProgram, FlagsThatWouldWrapOrSlipPastACheckAreRefusedNamingTheirSource) {
  const ScratchFolder tmp("ostrel-train-test");
  const std::string config = TrainProgram::tinyRaceConfig(tmp.path()).string();
  const fs::path out = tmp / "out";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* message;
  } cases[] = {
      {{"--config", config, "--seed", "-1"},
       {},
       "--seed: must be a whole number from 0 to 18446744073709551615"},
      {{"--config", config, "--seed", "18446744073709551616"},
       {},
       "--seed: is larger than 18446744073709551615"},
      {{"--config", config, "--group-timeout", "nan"},
       {},
       "--group-timeout: must be a finite number, not nan"},
      {{"--config", config, "--group-timeout", "nan", "--local-ranks", "2"},
       {},
       "--group-timeout: must be a finite number, not nan"},
      {{}, {"OSTREL_ASSETS=/nonexistent"}, "ostrel-train: OSTREL_ASSETS /nonexistent: no such data folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    // Short, should a case be taken: it then fails by what it writes, not by the time it takes.
    args.insert(args.end(), {"--steps", "32", "--out", out.string(), "--quiet", "--no-plot"});
    EXPECT_NE(waitFor(startTrainer(args, c.env, tmp / "log.txt")), 0);
    EXPECT_THAT(slurp(tmp / "log.txt"), HasSubstr(c.message));
    EXPECT_FALSE(fs::exists(out)) << "no work before the flags are checked";
    fs::remove_all(out);
  }
}

TEST(TrainProgram, TheLargestSeedIsKeptAndTheRunsOwnConfigLoadsIt) {
  const ScratchFolder tmp("ostrel-train-test");
  const fs::path config = TrainProgram::tinyRaceConfig(tmp.path()), out = tmp / "out";
  ASSERT_EQ(waitFor(startTrainer({"--config", config.string(), "--seed", "18446744073709551615", "--steps",
                                  "32", "--out", out.string(), "--quiet", "--no-plot"},
                                 {}, tmp / "log.txt")),
            0)
      << slurp(tmp / "log.txt");
  EXPECT_EQ(Ostrel::Train::TrainConfig::Load((out / "config.json").string()).seed,
            std::numeric_limits<std::uint64_t>::max());
}

// The tiny run's config and progress fit under the limit, its first checkpoint (38 kB) does not.
TEST(TrainProgram, AFileSizeLimitFailsTheWriteNamingTheFileAndLeavesNoTemporary) {
  const ScratchFolder tmp("ostrel-train-test");
  const fs::path config = TrainProgram::tinyRaceConfig(tmp.path()), out = tmp / "out";
  const int status = waitFor(startTrainer(
      {"--config", config.string(), "--steps", "96", "--out", out.string(), "--quiet", "--no-plot"}, {},
      tmp / "log.txt", 16 * 1024));
  EXPECT_EQ(status, 1) << "not ended by a signal";
  EXPECT_THAT(slurp(tmp / "log.txt"),
              HasSubstr((out / "checkpoint-2.safetensors").string() + ": write failed (File too large)"));
  for (const auto& e : fs::directory_iterator(out)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  EXPECT_FALSE(fs::exists(out / "checkpoint-2.safetensors"));
}

}  // namespace
