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

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/distributed/GroupSettings.h"

namespace Engine::Distributed {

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
