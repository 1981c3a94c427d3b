// ostrel-train run as a user runs it, for the tests that start the program itself: a tiny race
// config, and the program started with its arguments, extra environment and limits.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Assets.h"

namespace TrainProgram {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A race config of one world, two riders and short rollouts (32 decisions an update),
// checkpointing every 2 updates.
inline fs::path tinyRaceConfig(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path p = dir / "tiny.json";
  std::ofstream(p) << R"({"worlds": 1, "threads": 1, "learnerThreads": 1, "checkpointEvery": 2,
    "network": {"hidden": [16, 16], "initialActionMean": [0.6, -0.6, 0.0]},
    "ppo": {"rolloutLength": 16, "epochs": 2, "minibatches": 2},
    "race": {"settings": ")"
                   << fs::absolute(Engine::Assets::path("race_settings.json")).string()
                   << R"(", "riders": 2, "cones": false, "maxStep": 300, "baselineSeconds": 0}})";
  return p;
}

// Starts ostrel-train with `args`, `env` ("NAME=value", replacing a variable of that name; the
// group's own variables are never inherited, each test sets its own),
// stderr into `log` and, when given, a limit on the size of the files it writes (bytes).
inline pid_t startTrainer(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const fs::path& log, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  std::vector<std::string> all = {OSTREL_TRAIN_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool replaced = v.starts_with("OSTREL_GROUP_");
    for (const std::string& x : env)
      replaced = replaced || v.substr(0, v.find('=') + 1) == x.substr(0, x.find('=') + 1);
    if (!replaced) envs.push_back(v);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (fileSizeLimit) {
      const rlimit limit{*fileSizeLimit, *fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Its exit status, or 128 + the signal that ended it.
inline int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace TrainProgram
