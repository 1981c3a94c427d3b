// What a rank of a process group needs to know before it joins, without libtorch: the group's
// settings from the launcher or the flags, the group token and the hashes the ranks compare.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace Engine::Distributed
