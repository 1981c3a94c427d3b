// One rank of a tiny data-parallel job for the process-group tests: least squares on a few
// numbers per rank, its gradient averaged over the group at every step and the parameters
// compared at every step. Joins from the launcher's variables.
//   stand_in_rank STEPS IDENTITY REPORT TIMEOUT_MS [FAULTY_RANK STEP kill|hang|fault]
// REPORT is a file name with %d for the rank; it receives "ok HASH" or "error MESSAGE".
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/distributed/ProcessGroup.h"

using namespace Engine::Distributed;

namespace {

void report(const std::string& pattern, int rank, const std::string& text) {
  char name[512];
  std::snprintf(name, sizeof name, pattern.c_str(), rank);
  if (FILE* f = std::fopen(name, "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 64;
  const int steps = std::stoi(argv[1]);
  const std::string identity = argv[2], pattern = argv[3];
  const int faultyRank = argc > 7 ? std::stoi(argv[5]) : -1, faultyStep = argc > 7 ? std::stoi(argv[6]) : -1;
  const std::string how = argc > 7 ? argv[7] : "";
  int rank = -1;
  try {
    std::optional<GroupSettings> s = GroupSettings::fromEnvironment();
    if (!s) return 65;
    s->timeout = std::chrono::milliseconds(std::stoi(argv[4]));
    rank = s->rank;
    auto group = ProcessGroup::join(*s, identity);

    constexpr int kSize = 16, kRows = 32;
    std::mt19937 data(static_cast<unsigned>(1000 + rank));
    std::normal_distribution<float> normal;
    std::vector<float> x(kSize * kRows), y(kRows), w(kSize, 0.0f), g(kSize);
    for (int r = 0; r < kRows; ++r) {
      float t = 0;
      for (int c = 0; c < kSize; ++c) {
        x[r * kSize + c] = normal(data);
        t += x[r * kSize + c] * static_cast<float>(c - 8) * 0.1f;
      }
      y[r] = t + 0.01f * normal(data);
    }
    for (int step = 0; step < steps; ++step) {
      if (rank == faultyRank && step == faultyStep) {
        if (how == "kill") raise(SIGKILL);
        if (how == "hang") {
          std::this_thread::sleep_for(std::chrono::milliseconds(3 * std::stoi(argv[4])));
          return 3;
        }
        group->reportFault("the stand-in's disk is full");
        return 2;
      }
      std::fill(g.begin(), g.end(), 0.0f);
      for (int r = 0; r < kRows; ++r) {
        float e = -y[r];
        for (int c = 0; c < kSize; ++c) e += x[r * kSize + c] * w[c];
        for (int c = 0; c < kSize; ++c) g[c] += 2.0f * e * x[r * kSize + c] / kRows;
      }
      group->allReduceMean(g);
      for (int c = 0; c < kSize; ++c) w[c] -= 0.05f * g[c];
      group->checkSame(stableHash(w), "parameters after step " + std::to_string(step));
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(stableHash(w)));
    report(pattern, rank, std::string("ok ") + hex);
    return 0;
  } catch (const std::exception& e) {
    report(pattern, rank, std::string("error ") + e.what());
    return 1;
  }
}
