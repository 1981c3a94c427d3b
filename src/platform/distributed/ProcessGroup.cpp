// The process group on c10d: a TCPStore (or a FileStore on one machine) for the rendezvous,
// ProcessGroupGloo for the collectives. The only file that includes the c10d headers.
#include "platform/distributed/ProcessGroup.h"

#include <ATen/ops/from_blob.h>
#include <torch/csrc/distributed/c10d/FileStore.hpp>
#include <torch/csrc/distributed/c10d/PrefixStore.hpp>
#include <torch/csrc/distributed/c10d/ProcessGroupGloo.hpp>
#include <torch/csrc/distributed/c10d/TCPStore.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/distributed/Heartbeat.h"

namespace Engine::Distributed {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each rank adds to its counter this often; a counter that stands still for kStill means its
// rank is gone (or stopped). Far apart, so a busy machine does not make a live rank look dead.
constexpr milliseconds kBeat{200};
constexpr milliseconds kStill{1500};
// How long rank 0, which serves the TCPStore, waits for the other survivors to read the verdict.
constexpr milliseconds kLinger{2000};
// What a diagnosis may take at most before rank 0 itself is taken to be the one missing.
constexpr milliseconds kDiagnosisLimit{kStill + kLinger + milliseconds(2000)};

std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
std::string textOf(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

std::string seconds(milliseconds t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3g s", static_cast<double>(t.count()) / 1000.0);
  return b;
}

std::string rankList(const std::vector<int>& ranks) {
  std::string s = ranks.size() == 1 ? "rank " : "ranks ";
  for (size_t i = 0; i < ranks.size(); ++i) s += (i ? ", " : "") + std::to_string(ranks[i]);
  return s;
}

// The first line of a library message, short: c10d errors carry long stack traces.
std::string firstLine(const std::string& what) {
  std::string s = what.substr(0, what.find('\n'));
  if (s.size() > 200) s = s.substr(0, 200) + "...";
  return s;
}

bool onOneMachine(const GroupSettings& s) { return !s.storeFolder.empty(); }

// "at HOST:PORT" (rank 0's TCPStore) or "in FOLDER" (the FileStore), for messages.
std::string where(const GroupSettings& s) {
  return onOneMachine(s) ? "in " + s.storeFolder : "at " + s.host + ":" + std::to_string(s.port);
}

// A connection to the store (across machines rank 0 also serves it), every key under the
// group's token.
c10::intrusive_ptr<c10d::Store> openStore(const GroupSettings& s, bool serve, milliseconds timeout) {
  if (onOneMachine(s)) {
    // -1 workers: no rank deletes the file; the launcher removes the whole folder.
    auto file = c10::make_intrusive<c10d::FileStore>(s.storeFolder + "/store", -1);
    file->setTimeout(timeout);
    return c10::make_intrusive<c10d::PrefixStore>("ostrel/" + s.token, file);
  }
  c10d::TCPStoreOptions o;
  o.port = static_cast<uint16_t>(s.port);
  o.isServer = serve;
  o.numWorkers = c10::nullopt;
  o.waitWorkers = false;
  o.timeout = timeout;
  auto tcp = c10::make_intrusive<c10d::TCPStore>(s.host, o);
  return c10::make_intrusive<c10d::PrefixStore>("ostrel/" + s.token, tcp);
}

std::string key(const char* what, int rank) { return std::string(what) + "/" + std::to_string(rank); }

// In the TCPStore, as two keys per rank.
class StorePulse final : public Pulse {
 public:
  StorePulse(c10::intrusive_ptr<c10d::Store> store, int rank) : store_(std::move(store)), rank_(rank) {}
  void beat(long at) override {
    store_->set(key("at", rank_), bytesOf(std::to_string(at)));
    store_->add(key("beat", rank_), 1);
  }
  int64_t beats(int rank) override { return store_->add(key("beat", rank), 0); }
  std::optional<long> at(int rank) override {
    if (!store_->check({key("at", rank)})) return std::nullopt;
    return std::stol(textOf(store_->get(key("at", rank))));
  }

 private:
  c10::intrusive_ptr<c10d::Store> store_;
  int rank_;
};

// `store` is the TCPStore connection to keep the heartbeats in; on one machine it is not used.
std::unique_ptr<Pulse> openPulse(const GroupSettings& s, c10::intrusive_ptr<c10d::Store> store) {
  if (onOneMachine(s)) return std::make_unique<SharedPulse>(s);
  return std::make_unique<StorePulse>(std::move(store), s.rank);
}

// When rank 0 dies, a background thread of each c10d store connection (1.13) can throw
// "Connection reset by peer" out of its loop, and the process would abort before its main thread
// says which rank is gone. While a group is alive, such a thread is parked instead, for long
// enough that the main thread reports and exits; anything else terminates as usual.
std::atomic<int> gLiveGroups{0};
std::atomic<long> gParkMs{0};
std::terminate_handler gPreviousTerminate = nullptr;

void parkLostConnections() {
  bool lost = false;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::system_error& error) {
      const int code = error.code().value();
      lost = code == ECONNRESET || code == EPIPE || code == ECONNREFUSED || code == ENOTCONN;
    } catch (...) {}
  }
  if (lost && gLiveGroups.load() > 0) std::this_thread::sleep_for(milliseconds(gParkMs.load()));
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

std::shared_ptr<::gloo::transport::Device> deviceFor(const GroupSettings& s) {
  if (onOneMachine(s)) return c10d::ProcessGroupGloo::createDeviceForHostname("127.0.0.1");
  if (s.loopback())
    return c10d::ProcessGroupGloo::createDeviceForHostname(s.host == "localhost" ? "127.0.0.1" : s.host);
  if (const char* ifname = std::getenv("GLOO_SOCKET_IFNAME"))
    return c10d::ProcessGroupGloo::createDeviceForInterface(ifname);
  return c10d::ProcessGroupGloo::createDefaultDevice();
}

}  // namespace

struct ProcessGroup::Impl {
  GroupSettings settings;
  c10::intrusive_ptr<c10d::Store> store;
  c10::intrusive_ptr<c10d::ProcessGroupGloo> group;
  std::unique_ptr<Heartbeat> heartbeat;
  std::shared_ptr<std::atomic<long>> sequence = std::make_shared<std::atomic<long>>(0);
  std::string verdict;  // set once a collective failed: later calls fail the same way
  Timing timing;

  Impl() { gLiveGroups.fetch_add(1); }
  ~Impl() {
    gLiveGroups.fetch_sub(1);
    if (heartbeat) heartbeat->stop(verdict.empty());
    if (!verdict.empty()) {
      // Gloo's and the store's threads may wait on a peer that is gone: the process is ending
      // with an error, so they are left to end with it rather than joined.
      (void)group.release();
      (void)store.release();
    }
  }

  [[noreturn]] void fail(const std::string& op, const std::string& cause) {
    if (verdict.empty()) verdict = diagnose(op, cause);
    throw DistributedError(verdict);
  }

  // Which rank is at fault, from the store: a note a rank left, else the heartbeats that stand
  // still. The first rank to decide writes its verdict so that every rank names the same one;
  // rank 0 may serve the store, so it stays until the others have read it (or a bound passes).
  std::string diagnose(const std::string& op, const std::string& cause) {
    const GroupSettings s = settings;
    const long at = sequence->load();
    auto job = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = job->get_future();
    std::thread([job, s, op, cause, at] {
      try {
        job->set_value(diagnoseFromStore(s, op, cause, at));
      } catch (...) {
        job->set_exception(std::current_exception());
      }
    }).detach();
    std::string found, trouble = "no answer within " + seconds(kDiagnosisLimit);
    if (answer.wait_for(kDiagnosisLimit) == std::future_status::ready) {
      try {
        found = answer.get();
      } catch (const std::exception& e) {
        trouble = firstLine(e.what());
      }
    }
    if (found.empty())
      found = s.rank == 0 || onOneMachine(s)
                  ? "could not tell which rank failed (" + trouble + ")"
                  : "rank 0 (serving the store " + where(s) + ") stopped answering";
    return "process group (rank " + std::to_string(s.rank) + " of " + std::to_string(s.worldSize) +
           "): " + found + " [" + op + ": " + firstLine(cause) + "]";
  }

  static std::string diagnoseFromStore(const GroupSettings& s, const std::string& op,
                                       const std::string& cause, long at) {
    auto st = openStore(s, false, milliseconds(2000));
    auto pulse = openPulse(s, st);
    if (st->check({"verdict"})) return textOf(st->get("verdict"));
    std::string found;
    std::vector<int> atFault;  // the ranks that will not take part in the diagnosis
    for (int k = 0; k < s.worldSize && found.empty(); ++k)
      if (k != s.rank && st->check({key("fault", k)})) {
        found = "rank " + std::to_string(k) + " stopped: " + textOf(st->get(key("fault", k)));
        atFault.push_back(k);
      }
    if (found.empty()) {
      std::vector<int64_t> before(static_cast<size_t>(s.worldSize));
      for (int k = 0; k < s.worldSize; ++k) before[static_cast<size_t>(k)] = pulse->beats(k);
      std::this_thread::sleep_for(kStill);
      for (int k = 0; k < s.worldSize; ++k)
        if (k != s.rank && pulse->beats(k) == before[static_cast<size_t>(k)]) atFault.push_back(k);
      if (!atFault.empty())
        found = rankList(atFault) + " stopped answering (no heartbeat for " + seconds(kStill) + ")";
      for (int k = 0; k < s.worldSize && found.empty(); ++k) {
        if (k == s.rank) continue;
        if (const auto theirs = pulse->at(k); theirs && *theirs < at) atFault.push_back(k);
      }
      if (found.empty() && !atFault.empty())
        found = rankList(atFault) + " did not reach collective " + std::to_string(at) + " within " +
                seconds(s.timeout) + " (alive, but behind)";
      if (found.empty()) found = "the " + op + " failed while every rank still answers: " + firstLine(cause);
    }
    if (st->add("verdict-claim", 1) == 1)
      st->set("verdict", bytesOf(found));
    else if (st->check({"verdict"}))
      found = textOf(st->get("verdict"));
    const int64_t done = st->add("diagnosed", 1);
    if (s.rank == 0) {
      const int64_t expected = s.worldSize - static_cast<int64_t>(atFault.size());
      const auto until = Clock::now() + kLinger;
      for (int64_t n = done; n < expected && Clock::now() < until; n = st->add("diagnosed", 0))
        std::this_thread::sleep_for(milliseconds(50));
    }
    return found;
  }

  template <class F>
  void collective(const std::string& op, F&& f) {
    if (!verdict.empty()) throw DistributedError(verdict);
    sequence->fetch_add(1);
    try {
      f();
    } catch (const DistributedError&) {
      throw;
    } catch (const std::exception& e) {
      fail(op, e.what());
    }
  }

  void rendezvous(std::string_view identity);
};

namespace {

// "world=W;identity=HEX": what each rank tells the others when it joins.
std::string helloOf(int world, uint64_t identity) {
  char b[64];
  std::snprintf(b, sizeof b, "world=%d;identity=%016llx", world, static_cast<unsigned long long>(identity));
  return b;
}

int worldOf(const std::string& hello) {
  int w = 0;
  return std::sscanf(hello.c_str(), "world=%d;", &w) == 1 ? w : -1;
}

std::string identityOf(const std::string& hello) {
  const size_t at = hello.find(";identity=");
  return at == std::string::npos ? std::string() : hello.substr(at + 10);
}

}  // namespace

void ProcessGroup::Impl::rendezvous(std::string_view identity) {
  const GroupSettings& s = settings;
  const std::string me = "rank " + std::to_string(s.rank);
  if (store->add(key("claim", s.rank), 1) > 1)
    throw DistributedError("process group: " + me + " was started twice (store " + where(s) + "): refused");
  store->set(key("hello", s.rank), bytesOf(helloOf(s.worldSize, stableHash(identity))));

  // Polled key by key, so that a timeout can name the ranks that never came; rank 0's first, so
  // that a rank started for another world size is refused at once.
  const auto deadline = Clock::now() + s.timeout;
  std::vector<int> missing;
  for (bool rankZeroSeen = false;;) {
    missing.clear();
    for (int k = 0; k < s.worldSize; ++k)
      if (!store->check({key("hello", k)})) missing.push_back(k);
    if (!rankZeroSeen && (missing.empty() || missing[0] != 0)) {
      rankZeroSeen = true;
      const int world = worldOf(textOf(store->get(key("hello", 0))));
      if (world != s.worldSize)
        throw DistributedError("process group (" + me + " of " + std::to_string(s.worldSize) +
                               "): refused at the rendezvous: rank 0 started for a world size of " +
                               std::to_string(world));
    }
    if (missing.empty() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  if (!missing.empty())
    throw DistributedError("process group (" + me + " of " + std::to_string(s.worldSize) +
                           "): " + rankList(missing) + " did not join within " + seconds(s.timeout) +
                           " (store " + where(s) + ")");

  std::vector<std::string> hellos;
  for (int k = 0; k < s.worldSize; ++k) hellos.push_back(textOf(store->get(key("hello", k))));
  std::string refusal;
  std::vector<int> otherWorld, otherIdentity;
  for (int k = 1; k < s.worldSize; ++k) {
    if (worldOf(hellos[static_cast<size_t>(k)]) != worldOf(hellos[0])) otherWorld.push_back(k);
    if (identityOf(hellos[static_cast<size_t>(k)]) != identityOf(hellos[0])) otherIdentity.push_back(k);
  }
  if (!otherWorld.empty())
    refusal = rankList(otherWorld) + " started with another world size than rank 0's " +
              std::to_string(worldOf(hellos[0]));
  else if (!otherIdentity.empty())
    refusal = rankList(otherIdentity) + " started with other settings than rank 0 (settings hash " +
              identityOf(hellos[static_cast<size_t>(otherIdentity[0])]) + ", rank 0's " +
              identityOf(hellos[0]) + ")";
  // Rank 0 may serve the store: it waits for every rank to have read the hellos before leaving.
  const int64_t read = store->add("hellos-read", 1);
  if (s.rank == 0 && !refusal.empty()) {
    const auto until = Clock::now() + milliseconds(3000);
    for (int64_t n = read; n < s.worldSize && Clock::now() < until; n = store->add("hellos-read", 0))
      std::this_thread::sleep_for(milliseconds(20));
  }
  if (!refusal.empty())
    throw DistributedError("process group (" + me + " of " + std::to_string(s.worldSize) +
                           "): refused at the rendezvous: " + refusal);
}

std::unique_ptr<ProcessGroup> ProcessGroup::join(const GroupSettings& settings, std::string_view identity) {
  settings.check("process group");
  // A peer that dies leaves sockets that raise SIGPIPE on the next write; the error must come
  // back as an exception that names the rank, not as a silent death of this process.
  std::signal(SIGPIPE, SIG_IGN);
  static std::once_flag terminateOnce;
  std::call_once(terminateOnce, [] { gPreviousTerminate = std::set_terminate(parkLostConnections); });
  const long park = static_cast<long>((settings.timeout + kDiagnosisLimit).count()) + 5000;
  if (park > gParkMs.load()) gParkMs.store(park);
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  const GroupSettings& s = impl->settings;
  try {
    // The store retries its connection at intervals of about a second: a shorter bound would
    // refuse a rank that merely started a moment before rank 0.
    impl->store = openStore(s, s.rank == 0, std::max<milliseconds>(s.timeout, milliseconds(5000)));
  } catch (const std::exception& e) {
    if (onOneMachine(s))
      throw DistributedError("process group (rank " + std::to_string(s.rank) + "): cannot open the store " +
                             where(s) + ": " + firstLine(e.what()));
    if (s.rank == 0)
      throw DistributedError("process group (rank 0): cannot serve the store on port " +
                             std::to_string(s.port) + ": " + firstLine(e.what()));
    throw DistributedError("process group (rank " + std::to_string(s.rank) +
                           "): cannot reach rank 0's store " + where(s) + " within " + seconds(s.timeout) +
                           ": " + firstLine(e.what()));
  }
  try {
    impl->rendezvous(identity);
  } catch (const DistributedError&) {
    throw;
  } catch (const std::exception& e) {
    throw DistributedError("process group (rank " + std::to_string(s.rank) + "): lost " +
                           (onOneMachine(s) ? "the store " : "rank 0's store ") + where(s) +
                           " during the rendezvous: " + firstLine(e.what()));
  }
  impl->heartbeat = std::make_unique<Heartbeat>(
      [s] {
        return openPulse(
            s, onOneMachine(s) ? c10::intrusive_ptr<c10d::Store>() : openStore(s, false, s.timeout));
      },
      impl->sequence, kBeat);
  impl->collective("connection of the Gloo group", [&] {
    auto options = c10d::ProcessGroupGloo::Options::create(s.timeout);
    options->devices.push_back(deviceFor(s));
    options->threads = 1;
    auto prefixed = c10::make_intrusive<c10d::PrefixStore>("gloo", impl->store);
    impl->group = c10::make_intrusive<c10d::ProcessGroupGloo>(prefixed, s.rank, s.worldSize, options);
  });
  return std::unique_ptr<ProcessGroup>(new ProcessGroup(std::move(impl)));
}

ProcessGroup::ProcessGroup(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProcessGroup::~ProcessGroup() = default;

int ProcessGroup::rank() const { return impl_->settings.rank; }
int ProcessGroup::worldSize() const { return impl_->settings.worldSize; }

void ProcessGroup::allReduceMean(std::span<float> values) {
  const auto t0 = Clock::now();
  impl_->collective("all-reduce", [&] {
    std::vector<at::Tensor> t{
        at::from_blob(values.data(), {static_cast<int64_t>(values.size())}, at::kFloat)};
    impl_->group->allreduce(t)->wait();
  });
  const float w = static_cast<float>(impl_->settings.worldSize);
  for (float& v : values) v /= w;
  impl_->timing.allReduces += 1;
  impl_->timing.allReduceSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
}

void ProcessGroup::allReduceSum(std::span<double> values) {
  impl_->collective("all-reduce", [&] {
    std::vector<at::Tensor> t{
        at::from_blob(values.data(), {static_cast<int64_t>(values.size())}, at::kDouble)};
    impl_->group->allreduce(t)->wait();
  });
}

std::vector<double> ProcessGroup::allGather(std::span<const double> values) {
  const int64_t n = static_cast<int64_t>(values.size());
  const size_t w = static_cast<size_t>(impl_->settings.worldSize);
  std::vector<double> out(values.size() * w);
  impl_->collective("all-gather", [&] {
    std::vector<at::Tensor> in{at::from_blob(const_cast<double*>(values.data()), {n}, at::kDouble).clone()};
    std::vector<std::vector<at::Tensor>> gathered(1);
    for (size_t k = 0; k < w; ++k)
      gathered[0].push_back(at::from_blob(out.data() + k * values.size(), {n}, at::kDouble));
    impl_->group->allgather(gathered, in)->wait();
  });
  return out;
}

void ProcessGroup::checkSame(uint64_t hash, const std::string& what) {
  std::vector<int64_t> all(static_cast<size_t>(impl_->settings.worldSize));
  impl_->collective("hash comparison", [&] {
    int64_t mine = static_cast<int64_t>(hash);
    std::vector<at::Tensor> in{at::from_blob(&mine, {1}, at::kLong).clone()};
    std::vector<std::vector<at::Tensor>> gathered(1);
    for (int64_t& v : all) gathered[0].push_back(at::from_blob(&v, {1}, at::kLong));
    impl_->group->allgather(gathered, in)->wait();
  });
  std::vector<int> differ;
  for (size_t k = 1; k < all.size(); ++k)
    if (all[k] != all[0]) differ.push_back(static_cast<int>(k));
  if (differ.empty()) return;
  impl_->verdict = "process group (rank " + std::to_string(rank()) + " of " + std::to_string(worldSize()) +
                   "): " + what + " differ: " + rankList(differ) + " against rank 0";
  throw DistributedError(impl_->verdict);
}

void ProcessGroup::reportFault(const std::string& why) noexcept {
  try {
    impl_->store->set(key("fault", rank()), bytesOf(firstLine(why)));
  } catch (...) {
    // The store is gone too: the others find out from the heartbeats.
  }
}

ProcessGroup::Timing ProcessGroup::timing() const { return impl_->timing; }

}  // namespace Engine::Distributed
