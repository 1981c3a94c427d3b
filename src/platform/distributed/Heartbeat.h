// The heartbeats by which the ranks of a group tell a rank that is gone from one that is alive
// but behind, without libtorch: each rank's counter and the number of the collective its main
// thread is in, bumped from a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/distributed/GroupSettings.h"

namespace Engine::Distributed {

// Every rank's counter and collective number, wherever they are kept.
class Pulse {
 public:
  virtual ~Pulse() = default;
  virtual void beat(long at) = 0;  // this rank's
  virtual int64_t beats(int rank) = 0;
  virtual std::optional<long> at(int rank) = 0;
};

// On one machine, in the file `heartbeats` of the store's folder, which every rank maps and
// overwrites in place (16 bytes a rank; whichever rank comes first makes it, zeros throughout):
// a store that appends every write to its file would grow by megabytes an hour. A
// DistributedError naming the file when it cannot be shared.
class SharedPulse final : public Pulse {
 public:
  explicit SharedPulse(const GroupSettings& s);
  ~SharedPulse() override;
  SharedPulse(const SharedPulse&) = delete;
  SharedPulse& operator=(const SharedPulse&) = delete;
  void beat(long at) override;
  int64_t beats(int rank) override;
  std::optional<long> at(int rank) override;  // nullopt until that rank's first beat

 private:
  std::atomic_ref<int64_t> slot(int rank, int field);
  int rank_;
  size_t bytes_;
  void* map_;
};

// Beats `open()`'s pulse with `sequence` every `interval` on a thread of its own, which opens
// the pulse itself (a store connection of its own). When the pulse fails (the store is gone) the
// thread ends quietly: the collectives find out and say why.
class Heartbeat {
 public:
  Heartbeat(std::function<std::unique_ptr<Pulse>()> open, std::shared_ptr<std::atomic<long>> sequence,
            std::chrono::milliseconds interval);
  ~Heartbeat();
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;
  // After a fault the thread may be stuck talking to a store that no longer answers: without
  // `wait` it is left to end with the process instead of holding the exit up.
  void stop(bool wait);

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace Engine::Distributed
