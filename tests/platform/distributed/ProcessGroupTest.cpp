// Process groups on loopback: ranks as threads of this test for the collectives and the
// rendezvous, and as processes started by the local launcher for the faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "platform/distributed/LocalLauncher.h"
#include "platform/distributed/ProcessGroup.h"

using namespace Engine::Distributed;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Settings for one rank of a group on this machine. Ranks meet only if they share port and token;
// the failing tests change the world size, the timeout or the token for some of them.
GroupSettings local(int rank, int world, int port, int timeoutMs = 5000) {
  GroupSettings s;
  s.rank = rank;
  s.worldSize = world;
  s.port = port;
  s.timeout = std::chrono::milliseconds(timeoutMs);
  s.token = "testtokentesttoken";
  return s;
}

// Runs `body(rank)` on `world` threads, each a rank, and returns what each threw ("" if nothing).
std::vector<std::string> onRanks(int world, const std::function<void(int)>& body) {
  // The async policy forces a thread for each rank. A deferred call would run when its result is
  // asked for, so the first rank would wait for others that had not started.
  std::vector<std::future<std::string>> f;
  for (int r = 0; r < world; ++r)
    f.push_back(std::async(std::launch::async, [&body, r] {
      // Caught inside the thread, so one failing rank does not hide what the others report.
      try {
        body(r);
        return std::string();
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    }));
  std::vector<std::string> out;
  // Read in the order of starting, so entry r belongs to rank r. This also waits for all threads,
  // which is why they may hold body by reference.
  for (auto& x : f) out.push_back(x.get());
  return out;
}

// A missing file gives an empty string, so a rank that wrote no report fails the text comparison
// instead of throwing.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of mode 0700 (mkdtemp), removed with everything in it at the end of the scope.
struct PrivateFolder {
  std::filesystem::path path;
  PrivateFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "ostrel-pg-store-XXXXXX").string();
    if (mkdtemp(t.data())) path = t;
  }
  ~PrivateFolder() { std::filesystem::remove_all(path); }
};

// The local addresses ("HEX:PORT" as /proc/net/tcp writes them) on which this process listens.
std::vector<std::string> listeningAddresses() {
  std::set<std::string> sockets;  // "socket:[inode]" of this process's descriptors
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code e;
    const std::string target = std::filesystem::read_symlink(fd.path(), e).string();
    if (target.starts_with("socket:[")) sockets.insert(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(readFile(table));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      l >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && sockets.count(inode)) out.push_back(local);  // 0A: LISTEN
    }
  }
  return out;
}

// 127.x.x.x (its first byte last, as the kernel writes it) or ::1.
bool onLoopback(const std::string& address) {
  const std::string host = address.substr(0, address.find(':'));
  return host.size() == 8 ? host.ends_with("7F") : host == "00000000000000000000000001000000";
}

}  // namespace

TEST(ProcessGroup, TwoRanksAgreeOnEveryCollective) {
  // Chosen once before the threads start, since both ranks have to use the same port.
  const int port = freeLoopbackPort();
  // Sized in advance, so each thread writes to its own element and no lock is needed.
  std::vector<std::vector<float>> means(2);
  std::vector<std::vector<double>> sums(2), gathered(2);
  const auto errors = onRanks(2, [&](int r) {
    auto g = ProcessGroup::join(local(r, 2, port), "same settings");
    EXPECT_EQ(g->rank(), r);
    // Rank 0 brings 1, 0 and 0.25, rank 1 brings 2, -2 and 0.25; the means are 1.5, -1 and 0.25.
    means[r] = {1.0f + static_cast<float>(r), -2.0f * static_cast<float>(r), 0.25f};
    g->allReduceMean(means[r]);
    // The value 1e300 does not fit a float, so the sum of 2e300 shows that doubles keep their
    // range on the way.
    sums[r] = {0.5 + r, 1e300};
    g->allReduceSum(sums[r]);
    // The parts are joined in rank order: 0 and 1 from rank 0, then 10 and 11 from rank 1.
    gathered[r] = g->allGather(std::vector<double>{10.0 * r, 10.0 * r + 1});
    g->checkSame(42, "the answer");
    // A mean and a sum have both run by now, yet the count is 1, so they are not both counted.
    EXPECT_EQ(g->timing().allReduces, 1);
    // The ranks pass different values, so this throws on both and ends the body; it has to stay
    // the last call.
    g->checkSame(static_cast<uint64_t>(r), "parameters after update 3");
  });
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(means[r], (std::vector<float>{1.5f, -1.0f, 0.25f}));
    EXPECT_EQ(sums[r], (std::vector<double>{2.0, 2e300}));
    EXPECT_EQ(gathered[r], (std::vector<double>{0, 1, 10, 11}));
    EXPECT_THAT(errors[r], HasSubstr("parameters after update 3 differ: rank 1 against rank 0"));
  }
}

TEST(ProcessGroup, RendezvousRefusesOtherSettingsAndNamesAbsentRanks) {
  {
    const int port = freeLoopbackPort();
    const auto errors =
        onRanks(3, [&](int r) { ProcessGroup::join(local(r, 3, port), r == 2 ? "steps 200" : "steps 100"); });
    // The two ranks that agree are refused as well, and all three name rank 2 as the one that
    // differs.
    for (const std::string& e : errors)
      EXPECT_THAT(e, HasSubstr("refused at the rendezvous: rank 2 started with other settings than rank 0"));
  }
  {
    const int port = freeLoopbackPort();
    const auto t0 = std::chrono::steady_clock::now();
    const auto errors = onRanks(2, [&](int r) {
      GroupSettings s = local(r, 4, port, 3000);  // ranks 2 and 3 never come
      ProcessGroup::join(s, "x");
    });
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_THAT(errors[0], HasSubstr("ranks 2, 3 did not join within 3 s"));
    // Rank 1 may see the same, or rank 0 leaving with its store first.
    EXPECT_THAT(errors[1],
                ::testing::AnyOf(HasSubstr("ranks 2, 3 did not join"), HasSubstr("lost rank 0's store")));
    // The timeout of 3 s plus as much again for a slow machine: waiting for two absent ranks must
    // not add up their timeouts without limit.
    EXPECT_LT(took, 6.0);
  }
  {
    const int port = freeLoopbackPort();
    // Rank 1 is a valid rank for either world size, so the mismatch itself is what gets reported.
    // Each side words it from its own view.
    const auto errors =
        onRanks(2, [&](int r) { ProcessGroup::join(local(r, r == 0 ? 2 : 3, port, 1000), "x"); });
    EXPECT_THAT(errors[0], HasSubstr("rank 1 started with another world size than rank 0's 2"));
    EXPECT_THAT(errors[1], HasSubstr("refused at the rendezvous: rank 0 started for a world size of 2"));
  }
  {
    // A client without the group's token sees none of its keys, and the group none of its.
    const int port = freeLoopbackPort();
    const auto errors = onRanks(2, [&](int r) {
      GroupSettings s = local(r, 2, port, 1000);
      // Both use the same port, but with different tokens each ends as if the other had not come.
      if (r == 1) s.token = "someoneelsesstore";
      ProcessGroup::join(s, "x");
    });
    EXPECT_THAT(errors[0], HasSubstr("rank 1 did not join"));
    EXPECT_THAT(errors[1],
                ::testing::AnyOf(HasSubstr("rank 0 did not join"), HasSubstr("lost rank 0's store")));
  }
}

TEST(ProcessGroup, RanksOnOneMachineMeetInAFileOfSteadySizeWithoutAPortOfTheirOwn) {
  // Listeners that this test's groups opened: a group that failed earlier in this process may
  // have left its store open on purpose.
  const std::vector<std::string> before = listeningAddresses();
  auto opened = [&] {
    std::vector<std::string> now = listeningAddresses();
    std::erase_if(now, [&](const std::string& a) { return std::count(before.begin(), before.end(), a) > 0; });
    return now;
  };
  // Across machines rank 0's store listens on every interface: the contrast that shows the check.
  const int port = freeLoopbackPort();
  std::vector<std::string> tcpListeners;
  onRanks(2, [&](int r) {
    auto g = ProcessGroup::join(local(r, 2, port), "x");
    if (r == 0) tcpListeners = opened();
    g->checkSame(1, "a pause");
  });
  EXPECT_TRUE(std::any_of(tcpListeners.begin(), tcpListeners.end(), [](auto& a) { return !onLoopback(a); }));

  const PrivateFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::filesystem::path file = folder.path / "store";
  std::vector<std::string> listeners;
  uintmax_t joined = 0, later = 0;
  const auto errors = onRanks(2, [&](int r) {
    GroupSettings s = local(r, 2, 1);  // no port is opened: any will do
    s.token.clear();                   // a folder of this user's needs none
    s.storeFolder = folder.path.string();
    auto g = ProcessGroup::join(s, "x");
    g->checkSame(1, "after joining");
    if (r == 0) {
      listeners = opened();
      joined = std::filesystem::file_size(file);
    }
    // Some 10 heartbeats of each rank.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<float> v{static_cast<float>(r)};
    g->allReduceMean(v);
    EXPECT_EQ(v[0], 0.5f);
    g->checkSame(2, "later");
    if (r == 0) later = std::filesystem::file_size(file);
  });
  EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
  for (const std::string& a : listeners) EXPECT_TRUE(onLoopback(a)) << a;  // Gloo's own, if any
  EXPECT_GT(joined, 0u);
  EXPECT_EQ(later, joined) << "the store's file grew by " << (later - joined) << " bytes in 2 s";
}

// The stand-in job of StandInRank.cpp, 2 ranks, started as processes.
class LaunchedRanks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel-pg-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "stores");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the launcher's status and fills reports_ with each rank's report.
  int launch(int steps, int timeoutMs, std::vector<std::string> fault = {}) {
    LocalLaunch l;
    l.program = OSTREL_STAND_IN_RANK;
    l.ranks = 2;
    l.storeParent = (dir_ / "stores").string();
    l.arguments = {std::to_string(steps), "stand-in", (dir_ / "rank-%d.txt").string(),
                   std::to_string(timeoutMs)};
    l.arguments.insert(l.arguments.end(), fault.begin(), fault.end());
    for (int r = 0; r < 2; ++r) std::filesystem::remove(dir_ / ("rank-" + std::to_string(r) + ".txt"));
    const int status = runLocalRanks(l);
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "stores")) << "the store's folder is left behind";
    reports_.clear();
    for (int r = 0; r < 2; ++r) reports_.push_back(readFile(dir_ / ("rank-" + std::to_string(r) + ".txt")));
    return status;
  }

  std::filesystem::path dir_;
  std::vector<std::string> reports_;
};

TEST_F(LaunchedRanks, TrainIdenticallyOnEveryRankAndAgainWithTheSameSeeds) {
  ASSERT_EQ(launch(40, 5000), 0) << reports_[0] << reports_[1];
  // A copy, because the next launch refills reports_.
  const std::vector<std::string> first = reports_;
  EXPECT_THAT(first[0], StartsWith("ok "));
  // Equal text from both ranks shows agreement within a run; the comparison after the second
  // launch shows that the run can be repeated.
  EXPECT_EQ(first[0], first[1]);
  ASSERT_EQ(launch(40, 5000), 0);
  EXPECT_EQ(reports_, first);
}

TEST_F(LaunchedRanks, SurvivorNamesTheRankThatFailedWithinTheTimeout) {
  struct Case {
    std::vector<std::string> fault;
    int survivor;
    std::string message;
  };
  // Each fault hits one rank at step 20, and the other one is the survivor whose report is
  // checked. A killed rank, a hanging rank and a rank that stops with an error of its own lead to
  // different messages.
  const std::vector<Case> cases = {
      {{"1", "20", "kill"}, 0, "rank 1 stopped answering"},
      {{"0", "20", "kill"}, 1, "rank 0"},
      {{"1", "20", "hang"}, 0, "rank 1 did not reach collective"},
      {{"1", "20", "fault"}, 0, "rank 1 stopped: the stand-in's disk is full"},
  };
  constexpr int kTimeoutMs = 2000;
  for (const Case& c : cases) {
    // Taken from the file clock because it is compared with a file's write time below; the steady
    // clock has no relation to that.
    const auto start = std::filesystem::file_time_type::clock::now();
    // A million steps keep the run from finishing normally before the fault, so the status has to
    // be non-zero because of it.
    EXPECT_NE(launch(1000000, kTimeoutMs, c.fault), 0);
    const std::string& r = reports_[static_cast<size_t>(c.survivor)];
    // The prefix names the rank that reports, while the message checked below names the one at
    // fault.
    EXPECT_THAT(r, StartsWith("error process group (rank " + std::to_string(c.survivor) + " of 2)"))
        << c.fault[2];
    EXPECT_THAT(r, HasSubstr(c.message)) << c.fault[2];
    // The survivor's report is written as it stops: within the start-up and 20 steps, the
    // timeout, the diagnosis (at most 4 s) and room for a loaded machine.
    const auto written =
        std::filesystem::last_write_time(dir_ / ("rank-" + std::to_string(c.survivor) + ".txt"));
    // Measured up to the writing of the report, so time that the launcher spends after it is not
    // counted. The limit comes to 2 + 4 + 3 = 9 s.
    const double took = std::chrono::duration<double>(written - start).count();
    EXPECT_LT(took, kTimeoutMs / 1000.0 + 4 + 3) << c.fault[2];
  }
}
