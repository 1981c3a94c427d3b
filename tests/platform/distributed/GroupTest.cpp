// What a process group needs without libtorch: the settings from the launcher, the local
// launcher, and the heartbeats by which ranks tell a gone rank from a slow one (also run under
// ThreadSanitizer).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/distributed/GroupSettings.h"
#include "platform/distributed/Heartbeat.h"
#include "platform/distributed/LocalLauncher.h"
#include "support/ScratchFolder.h"

using namespace Engine::Distributed;
using Ostrel::Testing::ScratchFolder;
using ::testing::HasSubstr;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so a caller
// for whom that matters has to check the result.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills the settings directly instead of through fromEnvironment, so the heartbeat tests need no
// launcher variables. Host and port keep their defaults, as only the folder is used to meet.
GroupSettings rankOf(int rank, int world, const ScratchFolder& folder) {
  GroupSettings s;
  s.rank = rank;
  s.worldSize = world;
  s.storeFolder = folder.path().string();
  return s;
}

}  // namespace

TEST(GroupSettings, LauncherVariablesAreReadOrRefusedByName) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string error;  // "" = accepted
  };
  // The order of the checks is pinned here too. The cases from MASTER_PORT 70000 down to the
  // address "a b;c" also lack a token, yet expect the other variable to be named, so a missing
  // token must be reported after those. A lone RANK already counts as asking for a group, hence
  // the complaint about MASTER_ADDR. RANK 2 of 2 is one past the last rank, and "2x" must not pass
  // as 2.
  const std::vector<Case> cases = {
      {{{"MASTER_ADDR", "10.0.0.5"},
        {"MASTER_PORT", "29511"},
        {"WORLD_SIZE", "4"},
        {"RANK", "3"},
        {"OSTREL_GROUP_TOKEN", "abcdefghij0123456789"}},
       ""},
      {{{"MASTER_ADDR", "10.0.0.5"}, {"MASTER_PORT", "29511"}, {"WORLD_SIZE", "4"}, {"RANK", "3"}},
       "OSTREL_GROUP_TOKEN is not set"},
      {{{"OSTREL_GROUP_STORE", "/tmp"}, {"MASTER_ADDR", "h"}, {"WORLD_SIZE", "2"}, {"RANK", "0"}},
       "OSTREL_GROUP_STORE (ranks on this machine) goes without MASTER_ADDR"},
      {{{"OSTREL_GROUP_STORE", "/tmp"}, {"RANK", "0"}}, "WORLD_SIZE is not set"},
      {{{"MASTER_ADDR", "h"}, {"MASTER_PORT", "1"}, {"WORLD_SIZE", "2"}}, "RANK is not set"},
      {{{"RANK", "0"}}, "MASTER_ADDR is not set"},
      {{{"MASTER_ADDR", "h"}, {"MASTER_PORT", "70000"}, {"WORLD_SIZE", "2"}, {"RANK", "0"}}, "MASTER_PORT"},
      {{{"MASTER_ADDR", "h"}, {"MASTER_PORT", "29500"}, {"WORLD_SIZE", "2"}, {"RANK", "2"}}, "RANK must be"},
      {{{"MASTER_ADDR", "h"}, {"MASTER_PORT", "29500"}, {"WORLD_SIZE", "-1"}, {"RANK", "0"}}, "WORLD_SIZE"},
      {{{"MASTER_ADDR", "h"}, {"MASTER_PORT", "29500"}, {"WORLD_SIZE", "2x"}, {"RANK", "0"}}, "WORLD_SIZE"},
      {{{"MASTER_ADDR", "a b;c"}, {"MASTER_PORT", "29500"}, {"WORLD_SIZE", "2"}, {"RANK", "0"}},
       "MASTER_ADDR"},
      {{{"MASTER_ADDR", "h"},
        {"MASTER_PORT", "29500"},
        {"WORLD_SIZE", "2"},
        {"RANK", "0"},
        {"OSTREL_GROUP_TOKEN", "short"}},
       "OSTREL_GROUP_TOKEN must be"},
  };
  for (const Case& c : cases) {
    // Stands in for getenv, with nullptr for an unset variable, so the real environment of the
    // test process plays no part. The returned pointer points into the case's own map, which
    // outlives the call.
    auto get = [&](const char* n) -> const char* {
      auto it = c.env.find(n);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    if (c.error.empty()) {
      const auto s = GroupSettings::fromEnvironment(get);
      ASSERT_TRUE(s);
      EXPECT_EQ(s->host, "10.0.0.5");
      EXPECT_EQ(s->port, 29511);
      EXPECT_EQ(s->worldSize, 4);
      EXPECT_EQ(s->rank, 3);
    } else {
      try {
        GroupSettings::fromEnvironment(get);
        // Records the failure without leaving the loop, so the remaining cases are still tried.
        ADD_FAILURE() << "accepted, expected: " << c.error;
      } catch (const DistributedError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.error));
      }
    }
  }
  // With no variable set at all the result is an empty optional, not an exception: that is how a
  // caller tells a run without a group from a faulty launch.
  EXPECT_FALSE(GroupSettings::fromEnvironment([](const char*) -> const char* { return nullptr; }));
}

TEST(GroupSettings, AStoreFolderMustBeThisUsersOwnWithMode0700) {
  const ScratchFolder parent("ostrel-group-settings");  // mode 0700
  namespace fs = std::filesystem;
  const fs::path open = parent.path() / "open", theirs = parent.path() / "theirs",
                 link = parent.path() / "link";
  fs::create_directory(open);
  // Set explicitly because the mode that create_directory gives depends on the umask, while the
  // expected message quotes 0755.
  chmod(open.c_str(), 0755);
  // The link leads to the very folder that is accepted under its own path, so only the link itself
  // can be the reason for the refusal.
  fs::create_directory_symlink(parent.path(), link);
  // A folder of another user: made as such when this runs as root, else one that exists.
  std::string other = "/";
  if (geteuid() == 0) {
    fs::create_directory(theirs);
    // Mode 0700 leaves the owner as the only thing wrong with this folder.
    chmod(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    other = theirs.string();
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {parent.path().string(), ""},
      {open.string(), "has mode 0755"},
      {other, "belongs to user"},
      {link.string(), "is a symbolic link"},
      {(parent.path() / "absent").string(), "cannot be read"},
  };
  for (const auto& [folder, error] : cases) {
    // Neither MASTER_ADDR nor a token is given, so the accepted case also shows that a store
    // folder needs neither.
    const std::map<std::string, std::string> env = {
        {"OSTREL_GROUP_STORE", folder}, {"WORLD_SIZE", "2"}, {"RANK", "1"}};
    auto get = [&](const char* n) -> const char* {
      auto it = env.find(n);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    if (error.empty()) {
      const auto s = GroupSettings::fromEnvironment(get);
      ASSERT_TRUE(s);
      EXPECT_EQ(s->storeFolder, folder);
      EXPECT_EQ(s->rank, 1);
      continue;
    }
    try {
      GroupSettings::fromEnvironment(get);
      ADD_FAILURE() << "accepted " << folder;
    } catch (const DistributedError& e) {
      EXPECT_THAT(e.what(), HasSubstr("launcher variables: OSTREL_GROUP_STORE '" + folder + "' " + error));
    }
  }
}

TEST(GroupSettings, MasterAddressIsHostAndPort) {
  GroupSettings s;
  s.setMaster("node-7.cluster:29400");
  EXPECT_EQ(s.host, "node-7.cluster");
  EXPECT_EQ(s.port, 29400);
  EXPECT_FALSE(s.loopback());
  // The brackets set an IPv6 address apart from its port and are not kept in the host. Without
  // them several colons are ambiguous, which is why "a:b:c" is refused below.
  s.setMaster("[::1]:1234");
  EXPECT_EQ(s.host, "::1");
  EXPECT_TRUE(s.loopback());
  s.setMaster("127.0.0.1:5");
  EXPECT_TRUE(s.loopback());
  // Ports 0 and 65536 lie just outside the accepted range at either end.
  for (const char* bad : {"node", "node:", "node:0", "node:65536", ":80", "a:b:c", "[::1]80", "x y:80"})
    EXPECT_THROW(s.setMaster(bad), DistributedError) << bad;
}

TEST(LocalLauncher, EachRankKeepsToItsShareOfTheLaunchersCores) {
  const ScratchFolder dir("ostrel-launcher-cores");
  std::filesystem::create_directory(dir / "stores");
  cpu_set_t mask;
  // The yardstick is the affinity mask, not the machine's core count, since the test itself may be
  // confined to some of the cores.
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  if (CPU_COUNT(&mask) < 3) GTEST_SKIP() << "needs 3 cores, has " << CPU_COUNT(&mask);
  LocalLaunch l;
  l.program = "/bin/sh";
  l.ranks = 3;
  l.storeParent = (dir / "stores").string();
  // The shell expands $RANK from the environment each rank is started with, so every rank writes
  // its own file. The mask read is that of grep, which inherits it from the shell.
  l.arguments = {
      "-c", "grep Cpus_allowed_list /proc/self/status | cut -f2 > " + (dir / "cpus-").string() + "$RANK.txt"};
  ASSERT_EQ(runLocalRanks(l), 0);
  cpu_set_t seen;
  CPU_ZERO(&seen);
  int total = 0;
  for (int r = 0; r < 3; ++r) {
    // A list such as "0-4,7"; every core in it must be in the launcher's mask and no other rank's.
    std::string list = readFile(dir / ("cpus-" + std::to_string(r) + ".txt"));
    ASSERT_FALSE(list.empty()) << "rank " << r;
    std::istringstream in(list);
    std::string part;
    int count = 0;
    // For "0-4,7" the parts are "0-4" and "7", which add 5 and 1 to give a count of 6. The newline
    // at the end of the list does no harm, as stoi stops at it.
    while (std::getline(in, part, ',')) {
      const size_t dash = part.find('-');
      const int from = std::stoi(part.substr(0, dash));
      const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
      for (int c = from; c <= to; ++c, ++count) {
        EXPECT_TRUE(CPU_ISSET(c, &mask)) << "rank " << r << " core " << c;
        EXPECT_FALSE(CPU_ISSET(c, &seen)) << "rank " << r << " shares core " << c;
        CPU_SET(c, &seen);
      }
    }
    // Rounded down, so uneven shares pass: with 8 cores each rank needs at least 2.
    EXPECT_GE(count, CPU_COUNT(&mask) / 3) << "rank " << r << ": " << list;
    total += count;
  }
  // Since no core may be seen twice or lie outside the mask, an equal total means that no core was
  // left unassigned.
  EXPECT_EQ(total, CPU_COUNT(&mask));
}

TEST(Heartbeat, RanksSeeEachOthersCountAndCollectiveInTheSharedFile) {
  const ScratchFolder folder("ostrel-heartbeats");
  SharedPulse zero(rankOf(0, 3, folder)), two(rankOf(2, 3, folder));
  // The file has room for the whole group, 16 bytes a rank, although rank 1 never opens it.
  EXPECT_EQ(std::filesystem::file_size(folder / "heartbeats"), 3 * 16u);
  EXPECT_EQ(zero.at(2), std::nullopt) << "a rank that never beat has no collective yet";
  two.beat(7);
  two.beat(9);
  // The count of beats and the collective are separate: two beats, at 7 and then 9, leave a count
  // of 2 and a collective of 9.
  EXPECT_EQ(zero.beats(2), 2);
  EXPECT_EQ(zero.at(2), 9);
  EXPECT_EQ(zero.beats(1), 0);
  // Rank 0 has opened the file but not beaten, so opening alone must not count as a sign of life.
  EXPECT_EQ(two.beats(0), 0);

  GroupSettings gone = rankOf(0, 2, folder);
  gone.storeFolder = (folder / "absent").string();
  try {
    SharedPulse p(gone);
    ADD_FAILURE() << "a heartbeat file in a missing folder";
  } catch (const DistributedError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot share heartbeats in " + gone.storeFolder + "/heartbeats"));
  }
}

TEST(Heartbeat, BeatsTheCurrentCollectiveUntilStopped) {
  const ScratchFolder folder("ostrel-heartbeat-thread");
  // Opens the same file separately as rank 0, to check that beats also reach a mapping other than
  // the writer's.
  SharedPulse watcher(rankOf(0, 2, folder));
  auto sequence = std::make_shared<std::atomic<long>>(0);
  // The heartbeat thread writes the very words the main thread reads (one mapping of the file),
  // so that ThreadSanitizer sees both sides.
  struct Through final : Pulse {
    // Only a reference: the heartbeat owns this wrapper, while the pulse behind it stays with the
    // test.
    SharedPulse& to;
    explicit Through(SharedPulse& p) : to(p) {}
    void beat(long at) override { to.beat(at); }
    int64_t beats(int rank) override { return to.beats(rank); }
    std::optional<long> at(int rank) override { return to.at(rank); }
  };
  // Declared before the heartbeat so that it is destroyed after it, as the wrapper refers to it.
  SharedPulse one(rankOf(1, 2, folder));
  Heartbeat beat([&] { return std::make_unique<Through>(one); }, sequence, std::chrono::milliseconds(2));
  // The main thread moves on through collectives while the heartbeat thread reports them.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (long at = 1; at <= 3; ++at) {
    sequence->store(at);
    const int64_t before = one.beats(1);
    // Waits for two more beats because the first may have read the sequence just before the store
    // above. The deadline is shared by all three rounds and keeps a dead heartbeat from hanging
    // the test.
    while ((one.beats(1) < before + 2 || one.at(1) != at) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(one.at(1), at);
    EXPECT_EQ(watcher.at(1), at) << "the other rank's mapping";
  }
  beat.stop(true);
  const int64_t stopped = watcher.beats(1);
  // Ten times the 2 ms period, long enough for a thread still running to show itself in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(watcher.beats(1), stopped) << "a stopped heartbeat still beats";
}

TEST(Heartbeat, APulseThatCannotOpenEndsTheThreadQuietly) {
  auto sequence = std::make_shared<std::atomic<long>>(0);
  std::atomic<int> opened{0};
  Heartbeat beat(
      [&]() -> std::unique_ptr<Pulse> {
        // Counted before the throw, so the test can wait until the attempt has been made. An
        // exception that escaped a thread would end the whole process, so the heartbeat has to
        // catch this one.
        opened.fetch_add(1);
        throw DistributedError("the store is gone");
      },
      sequence, std::chrono::milliseconds(1));
  while (opened.load() == 0) std::this_thread::yield();
  // Stopping must also return when the thread has already ended by itself.
  beat.stop(true);
  // A failed opening is final: it is not tried again at the next period.
  EXPECT_EQ(opened.load(), 1);
}
