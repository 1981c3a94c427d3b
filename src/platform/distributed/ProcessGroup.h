// Data-parallel work across processes and machines, on libtorch's own distributed layer (c10d):
// a store for the rendezvous (a TCPStore served by rank 0 across machines, a FileStore in a
// private folder for ranks on one machine), and a Gloo process group over TCP for the
// collectives. libtorch stays behind this header (one source file).
//
// Joining checks, through the store, that every rank was started for the same group (world
// size, no rank twice) and with the same work (a hash of an identity text, the training
// settings say); a rank that differs is refused by name on every rank. Every collective that
// fails (a peer died, or stopped answering for longer than the timeout) ends in one
// DistributedError that names the rank at fault: each rank keeps a heartbeat counter (in the
// TCPStore, or in a small shared file beside the FileStore), and the ranks whose counter stands
// still are the missing ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Distributed {

struct DistributedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct GroupSettings {
  int rank = 0;
  int worldSize = 1;
  std::string host = "127.0.0.1";  // where rank 0 serves the store (its own address)
  int port = 29500;
  // Ranks on one machine (OSTREL_GROUP_STORE; the local launcher makes a fresh one): the store is
  // a file in this folder, which must be private (this user's, mode 0700), host and port are not
  // used and no port is opened for the store; Gloo's connections stay on 127.0.0.1. Empty: rank 0
  // serves a TCPStore at host:port.
  std::string storeFolder;
  // How long a rank waits for the others: at the rendezvous, and in every collective (ms).
  std::chrono::milliseconds timeout{60000};
  // A secret shared by the ranks (OSTREL_GROUP_TOKEN, 16-128 letters and digits; required with
  // a TCPStore): every key in the store is kept under it. The TCPStore listens on every
  // interface of rank 0's machine and asks nobody who they are, so without the token anyone who
  // reaches that port could read the ranks' addresses or write keys of their own. Never printed.
  std::string token;

  // The launcher's variables MASTER_ADDR, MASTER_PORT, WORLD_SIZE and RANK (torchrun, Slurm
  // wrappers and Kubernetes operators set them) and OSTREL_GROUP_TOKEN, or the local launcher's
  // OSTREL_GROUP_STORE, WORLD_SIZE and RANK. nullopt when none of them is set; a
  // DistributedError naming the variable when only some are set or one is malformed (check()).
  static std::optional<GroupSettings> fromEnvironment(const std::function<const char*(const char*)>& getenv =
                                                          [](const char* n) { return std::getenv(n); });
  // "HOST:PORT" or "[IPv6]:PORT" of --master into host and port; DistributedError naming --master.
  void setMaster(const std::string& text);
  // Ranks, world size and port in range, the token (required without a store folder), the store
  // folder private; DistributedError naming `source` (flags or variables).
  void check(const std::string& source) const;
  bool loopback() const;
};

// 32 hexadecimal digits from the system's random source, for GroupSettings::token.
std::string newGroupToken();

// 64-bit FNV-1a: the same on every machine, for identities and parameter checks.
uint64_t stableHash(std::string_view bytes, uint64_t seed = 14695981039346656037ULL);
uint64_t stableHash(std::span<const float> values, uint64_t seed = 14695981039346656037ULL);

class ProcessGroup {
 public:
  // Blocks until every rank has joined (or the timeout passes: the error names the ranks that did
  // not come). `identity` is what must agree across ranks (e.g. the settings as text).
  static std::unique_ptr<ProcessGroup> join(const GroupSettings& settings, std::string_view identity);
  ~ProcessGroup();
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  int rank() const;
  int worldSize() const;

  // In place: the element-wise mean (floats) or sum (doubles) over all ranks, the same on every
  // rank. Every rank must call the same collectives in the same order with the same sizes.
  void allReduceMean(std::span<float> values);
  void allReduceSum(std::span<double> values);
  // Every rank's `values` (same size on all), rank 0's first.
  std::vector<double> allGather(std::span<const double> values);
  // Compares `hash` across the ranks; a mismatch throws naming the ranks that differ from rank 0
  // and `what` ("parameters after update 12").
  void checkSame(uint64_t hash, const std::string& what);
  // Leaves a note for the other ranks before this one stops for a reason of its own (a full
  // disk, say), so that their error names the cause and not only the rank.
  void reportFault(const std::string& why) noexcept;

  // Of allReduceMean (a trainer's gradients): calls and wall time inside them, waiting for the
  // slowest rank included.
  struct Timing {
    long allReduces = 0;
    double allReduceSeconds = 0;
  };
  Timing timing() const;

 private:
  struct Impl;
  explicit ProcessGroup(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace Engine::Distributed
