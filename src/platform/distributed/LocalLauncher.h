// Starting the ranks of a process group on this machine: the same program N times on the
// loopback address, with the variables a cluster launcher would set, for a demonstration and
// for the tests. No libtorch here.
#pragma once

#include <string>
#include <vector>

namespace Engine::Distributed {

// A TCP port on 127.0.0.1 that was free a moment ago (the system's choice).
int freeLoopbackPort();

struct LocalLaunch {
  std::string program = "/proc/self/exe";
  std::vector<std::string> arguments;  // argv[1..] of every rank
  int ranks = 2;
  int port = 0;  // 0: freeLoopbackPort()
};

// Runs `ranks` copies of `program`, rank r with RANK=r, WORLD_SIZE, MASTER_ADDR=127.0.0.1,
// MASTER_PORT, LOCAL_RANK, LOCAL_WORLD_SIZE, a fresh OSTREL_GROUP_TOKEN and (unless set)
// OMP_WAIT_POLICY=PASSIVE, and waits for all of them. Returns 0 when every
// rank succeeded, else the status of the first rank that failed (128 + n for a signal n), and
// says on stderr which ranks failed and how. SIGINT and SIGTERM sent to the launcher are passed
// on to the ranks; a rank dies with the launcher.
int runLocalRanks(const LocalLaunch& launch);

}  // namespace Engine::Distributed
