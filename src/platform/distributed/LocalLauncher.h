// Starting the ranks of a process group on this machine: the same program N times, meeting
// through a store file in a private folder (no port is opened for it), with the variables a
// launcher sets, for a demonstration and for the tests. No libtorch here.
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
  std::string storeParent;  // where the store's folder is made; "": the temporary folder (TMPDIR)
};

// Runs `ranks` copies of `program`, rank r with RANK=r, WORLD_SIZE, LOCAL_RANK,
// LOCAL_WORLD_SIZE, OSTREL_GROUP_STORE (a fresh folder of mode 0700, removed when the ranks have
// ended, however they ended) and (unless set) OMP_WAIT_POLICY=PASSIVE, each rank on its own
// contiguous share of the launcher's cores (its affinity mask; all of them when it has fewer
// cores than ranks), and waits for all of them. Returns 0 when every rank succeeded, else the status of the first rank that failed
// (128 + n for a signal n), and says on stderr which ranks failed and how. SIGINT and SIGTERM
// sent to the launcher are passed on to the ranks; a rank dies with the launcher.
int runLocalRanks(const LocalLaunch& launch);

}  // namespace Engine::Distributed
