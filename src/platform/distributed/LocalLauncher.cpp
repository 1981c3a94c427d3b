/*
 * Runs a process group on one machine: it starts the same program once per rank and waits for the
 * ranks to end. The environment, arguments and core shares are prepared first, then each child is
 * forked and replaces itself with the program. The signal handler and the launch loop share a
 * file-level table of children, so only one launch may run at a time in a process. The result is 0
 * when every rank succeeds.
 */
#include "platform/distributed/LocalLauncher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/distributed/GroupSettings.h"

extern char** environ;

namespace Engine::Distributed {

namespace {

constexpr int kMaxRanks = 256;
pid_t gChildren[kMaxRanks];
volatile sig_atomic_t gChildCount = 0;

// Runs as a signal handler, so it only reads the table and calls kill. Entries of ranks already
// waited for are 0 and must be skipped: kill with pid 0 would signal the launcher's own process
// group.
void passOn(int sig) {
  for (int i = 0; i < gChildCount; ++i)
    if (gChildren[i] > 0) kill(gChildren[i], sig);
}

// The "=" belongs to each name, so that "RANK=" does not match a longer name such as "RANKING".
bool launcherVariable(const char* entry) {
  static constexpr const char* kNames[] = {
      "MASTER_ADDR=", "MASTER_PORT=",      "WORLD_SIZE=",         "RANK=",
      "LOCAL_RANK=",  "LOCAL_WORLD_SIZE=", "OSTREL_GROUP_TOKEN=", "OSTREL_GROUP_STORE="};
  for (const char* n : kNames)
    if (std::strncmp(entry, n, std::strlen(n)) == 0) return true;
  return false;
}

// The store's folder, fresh for every launch (a file left by an earlier run would mix its keys
// into this rendezvous) and removed when the launch ends, whatever the ranks did.
struct StoreFolder {
  std::string path;
  explicit StoreFolder(const std::string& parent) {
    namespace fs = std::filesystem;
    const fs::path in = fs::absolute(parent.empty() ? fs::temp_directory_path() : fs::path(parent));
    // mkdtemp replaces the X characters in place, so it needs a writable string of its own.
    std::string t = (in / "ostrel-group-XXXXXX").string();
    if (!mkdtemp(t.data()))  // mode 0700
      throw DistributedError("launcher: cannot make the store's folder in " + in.string() + ": " +
                             std::strerror(errno));
    path = t;
  }
  ~StoreFolder() {
    // With an error code remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;
};

}  // namespace

int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw DistributedError(std::string("launcher: no socket: ") + std::strerror(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, which getsockname then reads back.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  const int err = errno;
  close(fd);
  if (!ok) throw DistributedError(std::string("launcher: no free port on 127.0.0.1: ") + std::strerror(err));
  return ntohs(a.sin_port);
}

int runLocalRanks(const LocalLaunch& launch) {
  if (launch.ranks < 1 || launch.ranks > kMaxRanks)
    throw DistributedError("--local-ranks " + std::to_string(launch.ranks) + ": must be 1-" +
                           std::to_string(kMaxRanks));
  const StoreFolder store(launch.storeParent);

  // Everything a child needs is prepared before the fork: after it only exec-safe calls run.
  std::vector<std::string> common;
  // Inherited group variables are dropped: a leftover MASTER_ADDR beside the store folder would
  // make GroupSettings::fromEnvironment throw in the ranks.
  for (char** e = environ; *e; ++e)
    if (!launcherVariable(*e)) common.emplace_back(*e);
  // Ranks that share one machine's cores: OpenMP threads that spin while they wait (libgomp's
  // default) take the cores the other ranks' threads need; measured 8x slower updates.
  if (!std::getenv("OMP_WAIT_POLICY")) common.push_back("OMP_WAIT_POLICY=PASSIVE");
  common.push_back("OSTREL_GROUP_STORE=" + store.path);
  common.push_back("WORLD_SIZE=" + std::to_string(launch.ranks));
  common.push_back("LOCAL_WORLD_SIZE=" + std::to_string(launch.ranks));
  // These pointers borrow the strings in launch, which must stay unchanged until the last fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  struct sigaction forward {
  }, oldInt{}, oldTerm{};
  // No SA_RESTART is set, so a signal can interrupt wait() below with EINTR, which the loop there
  // handles.
  forward.sa_handler = passOn;
  sigemptyset(&forward.sa_mask);
  sigaction(SIGINT, &forward, &oldInt);
  sigaction(SIGTERM, &forward, &oldTerm);

  // Each rank keeps to its share of the launcher's cores (contiguous, in the mask's order), so
  // that ranks do not trade cores; with fewer cores than ranks they share them all.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &mask)) cpus.push_back(c);
  const bool pinned = static_cast<int>(cpus.size()) >= launch.ranks && launch.ranks > 1;
  std::vector<cpu_set_t> shares(static_cast<size_t>(launch.ranks));
  for (int r = 0; r < launch.ranks; ++r) {
    CPU_ZERO(&shares[static_cast<size_t>(r)]);
    const size_t n = cpus.size(), ranks = static_cast<size_t>(launch.ranks), rr = static_cast<size_t>(r);
    // Rank r gets the cores from r*n/ranks up to (r+1)*n/ranks. With 10 cores and 4 ranks the
    // shares are 0-1, 2-4, 5-6 and 7-9: no gap, no overlap, and sizes at most one apart.
    for (size_t i = rr * n / ranks; pinned && i < (rr + 1) * n / ranks; ++i) CPU_SET(cpus[i], &shares[rr]);
  }

  const pid_t launcher = getpid();
  std::vector<pid_t> pids;
  for (int r = 0; r < launch.ranks; ++r) {
    std::vector<std::string> env = common;
    env.push_back("RANK=" + std::to_string(r));
    env.push_back("LOCAL_RANK=" + std::to_string(r));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // The child gets SIGTERM if the launcher dies. If that happened before this call no signal
      // comes, but the parent has changed, which the next line detects.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != launcher) _exit(1);
      // Until execve the child has a copy of the handler and the table, and a signal would make it
      // pass the signal on to its siblings.
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      if (pinned) sched_setaffinity(0, sizeof(cpu_set_t), &shares[static_cast<size_t>(r)]);
      execve(argv[0], argv.data(), envp.data());
      // Reached only when execve fails. _exit skips the launcher's exit handlers and buffered
      // output, which belong to the parent.
      _exit(127);
    }
    if (pid < 0) {
      std::fprintf(stderr, "launcher: cannot start rank %d: %s\n", r, std::strerror(errno));
      // The ranks already started are told to end, and the loop below still collects them; the
      // result is then 1.
      passOn(SIGTERM);
      break;
    }
    pids.push_back(pid);
    gChildren[r] = pid;
    gChildCount = r + 1;
  }

  int result = pids.size() == static_cast<size_t>(launch.ranks) ? 0 : 1;
  for (size_t left = pids.size(); left > 0; --left) {
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) {
      // Raising left cancels the loop's own decrement, since no rank was collected.
      if (errno == EINTR) {
        ++left;
        continue;
      }
      break;
    }
    int r = 0;
    while (r < static_cast<int>(pids.size()) && pids[static_cast<size_t>(r)] != pid) ++r;
    // Some other child of this process ended; it does not count as a rank.
    if (r == static_cast<int>(pids.size())) {
      ++left;
      continue;
    }
    gChildren[r] = 0;
    int code = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      code = WEXITSTATUS(status);
      std::fprintf(stderr, "launcher: rank %d exited with status %d\n", r, code);
    } else if (WIFSIGNALED(status)) {
      // The shell's convention: a rank ended by SIGTERM, signal 15, gives 143.
      code = 128 + WTERMSIG(status);
      std::fprintf(stderr, "launcher: rank %d was ended by signal %d (%s)\n", r, WTERMSIG(status),
                   strsignal(WTERMSIG(status)));
    }
    // The first failure collected is kept, and later ones are only printed.
    if (code != 0 && result == 0) result = code;
  }
  // Emptied before the old handlers return, so a signal arriving in between is passed to nobody.
  gChildCount = 0;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  return result;
}

}  // namespace Engine::Distributed
