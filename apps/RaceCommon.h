// What the race commands (`race`, `play`) share: the choice of who rides the riders, and the
// progress bar of a headless run.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/agents/PolicyFile.h"
#include "scenes/RaceSettings.h"

namespace Ostrel::Apps {

// A policy file, or a shipped one by name ('trained' or 'rider': policies/rider.safetensors;
// 'racer': policies/racer.safetensors, riders that see each other), read before the race is
// built: its observation layout becomes the settings' (settings that ask for the other are
// refused, naming both), and its sizes are checked against the riders' of behaviour
// `behaviour`. `label` names it and, for a file the trainer wrote, the run that made it;
// `shortLabel` gets what fits the race panel: the file's name.
std::shared_ptr<const Engine::Agents::MlpPolicy> LoadPolicyFile(const std::string& choice,
                                                                Ostrel::Scenes::RaceSettings& settings,
                                                                const std::string& behaviour,
                                                                std::string& label,
                                                                std::string* shortLabel = nullptr);

// A one-line bar on stderr, redrawn in place on a terminal and every 10 % elsewhere.
class Progress {
 public:
  explicit Progress(long total, std::string what = "race");
  void update(long done);
  double seconds() const;

 private:
  using Clock = std::chrono::steady_clock;
  long total_;
  std::string what_;
  bool tty_;
  Clock::time_point start_;
  int shown_ = -1;
};

}  // namespace Ostrel::Apps
