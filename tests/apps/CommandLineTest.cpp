// Values on the command line that the option parser would let through or turn into another
// value (NaN past a range check, "-1" as 2^64 - 1, a field too large for the road) are refused
// naming the flag, before any work.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// rc stays -1 when the pipe cannot be opened and is set to -1 when the command does not exit
// normally.
struct Outcome {
  int rc = -1;
  std::string out;
};

// The arguments go to a shell unquoted, so spaces separate them and shell characters would be
// interpreted.
Outcome run(const std::string& args) {
  Outcome r;
  // popen reads standard output only, so error text is sent into the same pipe.
  const std::string cmd = std::string(OSTREL_PROGRAM) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the command and returns a wait status, from which the exit code still has to
  // be extracted.
  const int status = pclose(p);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(CommandLine, NumbersThatWouldWrapOrSlipPastARangeAreRefusedByTheFlag) {
  // The help text is read once and tells which commands this program offers.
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
    // A nonzero code alone would also accept a crash, so the message has to be found as well.
    EXPECT_NE(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

TEST(CommandLine, TheLargestSeedIsKeptAsGiven) {
  // One rider and 0.02 s keep the run short. The seed is 2^64 - 1, which a double would round to
  // 2^64, so finding the exact digits shows that none were lost on the way to the JSON output.
  const Outcome r = run("race --riders 1 --seconds 0.02 --json --seed 18446744073709551615");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("\"seed\": 18446744073709551615"), std::string::npos) << r.out;
}

}  // namespace
