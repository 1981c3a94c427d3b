/*
 * Loads policy files for the riders and draws the progress bar of headless runs on stderr. Loading
 * does more than read: it writes the file's observation layout into the caller's settings, then
 * checks the network against the size that follows, so it has to happen before a scene is built
 * from those settings. The progress bar remembers the last percentage it showed and stays silent
 * until that changes enough.
 */
#include "RaceCommon.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/core/Assets.h"
#include "race/agents/MotorcycleAgent.h"

namespace Ostrel::Apps {

std::shared_ptr<const Engine::Agents::MlpPolicy> LoadPolicyFile(const std::string& choice,
                                                                Ostrel::Scenes::RaceSettings& settings,
                                                                const std::string& behaviour,
                                                                std::string& label, std::string* shortLabel) {
  // Anything but the three short names is used as a path unchanged, so a file that is itself
  // called "racer" has to be given as "./racer".
  const std::string path = choice == "trained" || choice == "rider"
                               ? Engine::Assets::path("policies/rider.safetensors")
                           : choice == "racer" ? Engine::Assets::path("policies/racer.safetensors")
                                               : choice;
  const Engine::Agents::SafetensorsFile file = Engine::Agents::readSafetensors(path);
  // Must come before the size is worked out, which uses the layout just taken over.
  settings.TakeLayoutOf(Ostrel::ObservationLayoutOf(file, path), "policy file '" + path + "'");
  const int obsSize = Ostrel::MotorcycleAgent::ObservationSize(
      static_cast<int>(settings.agent.lookAhead.size()), settings.agent.layout());
  auto policy = std::make_shared<const Engine::Agents::MlpPolicy>(Engine::Agents::policyFromSafetensors(
      file, path, Engine::Agents::PolicyExpectation{behaviour, obsSize, 3}));
  label = "policy file " + path;
  // The training note is optional: a file without this metadata gets a label with its path alone.
  const auto run = file.metadata.find("training_run");
  const bool trained = run != file.metadata.end();
  if (trained) label += " (" + run->second + ")";
  if (shortLabel)
    *shortLabel = std::filesystem::path(path).filename().string() + (trained ? " (trained)" : "");
  return policy;
}

Progress::Progress(long total, std::string what)
    : total_(total), what_(std::move(what)), tty_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}

void Progress::update(long done) {
  // Rounds down, so 100 appears only once done reaches total; 7499 of 15000 is still 49. An empty
  // job counts as complete.
  const int pct = total_ > 0 ? static_cast<int>(100 * done / total_) : 100;
  // A terminal is redrawn at each new percent. A log file gets a line only when the tens digit
  // moves, as from 19 to 20.
  if (tty_ ? pct == shown_ : pct / 10 == shown_ / 10) return;
  shown_ = pct;
  const double wall = seconds();
  // Assumes a steady pace: a quarter done after 10 s leaves 30 s.
  const double eta = done > 0 ? wall * static_cast<double>(total_ - done) / static_cast<double>(done) : 0;
  // 30 cells and the closing zero; 50% fills 15 of them.
  char bar[31];
  const int filled = pct * 30 / 100;
  for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
  bar[30] = 0;
  std::fprintf(stderr, "%s%s [%s] %3d%%  %.0f s wall, %.0f s left%s", tty_ ? "\r" : "", what_.c_str(), bar,
               pct, wall, eta, tty_ ? "" : "\n");
  // Ends the line that was being redrawn. A repeated call at the total returns early above, so it
  // is printed once.
  if (tty_ && done == total_) std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

double Progress::seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

}  // namespace Ostrel::Apps
