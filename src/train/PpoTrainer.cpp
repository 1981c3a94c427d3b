#include "train/PpoTrainer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/agents/PolicyFile.h"
#include "platform/core/Assets.h"
#include "platform/core/Files.h"
#include "train/BlasThreads.h"
#include "train/Rollout.h"

namespace Ostrel::Train {

namespace fs = std::filesystem;
using Engine::Agents::BehaviourBatch;
using Engine::Agents::MlpPolicy;
using Engine::Agents::ObservationNormalisation;
using Engine::Agents::StepBatch;
using Engine::Agents::VectorRunner;

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr const char* kCheckpointFormat = "ostrel-ppo-checkpoint";
constexpr int kKeptCheckpoints = 3;

// A figure that is NaN or infinite becomes an empty field, which the JSON summary turns into null
// and the gnuplot script treats as missing.
std::string number(double v) {
  if (!std::isfinite(v)) return "";
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// The seed of the set of worlds that starts after `update` updates.
uint64_t worldSeed(uint64_t seed, int update) {
  // The + 1 matters for seed 0: without it, update 0 would mix 0 and give 0 back.
  uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (static_cast<uint64_t>(update) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return (z ^ (z >> 31)) >> 16;  // leaves room for seed + world index
}

// Rank 0 steps the worlds a run alone would; each other rank a set of its own.
uint64_t rankSeed(uint64_t seed, const Parallel* parallel) {
  // Without the xor, rank r's seed would be the same number as rank 0's world seed after r
  // updates.
  const int rank = parallel ? parallel->rank() : 0;
  return rank == 0 ? seed : worldSeed(seed ^ 0xd1b54a32d192ed03ULL, rank);
}

// What must agree across the ranks: parameters, optimiser state and observation statistics.
uint64_t stateHash(const PpoLearner& learner, const RunningStats& stats) {
  // Goes through the checkpoint form of the learner, so the optimiser's moments are covered as
  // well. The floats are hashed as raw bytes, so a difference in the last bit of one value shows.
  Engine::Agents::SafetensorsFile f;
  learner.save(f);
  uint64_t h = 14695981039346656037ULL;
  auto mix = [&](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  };
  for (const auto& [name, t] : f.tensors) {
    mix(name.data(), name.size());
    mix(t.data.data(), t.data.size() * sizeof(float));
  }
  const std::string s = stats.toText();
  mix(s.data(), s.size());
  return h;
}

// Shows two units at most: 3725 s gives "1h02m" and 75 s gives "1m15s".
std::string duration(double s) {
  char b[32];
  if (s >= 3600)
    std::snprintf(b, sizeof b, "%dh%02dm", static_cast<int>(s / 3600),
                  static_cast<int>(std::fmod(s, 3600) / 60));
  else if (s >= 60)
    std::snprintf(b, sizeof b, "%dm%02ds", static_cast<int>(s / 60), static_cast<int>(std::fmod(s, 60)));
  else
    std::snprintf(b, sizeof b, "%.0fs", s);
  return b;
}

std::string compact(double v) {
  char b[32];
  if (v >= 1e6)
    std::snprintf(b, sizeof b, "%.2fM", v / 1e6);
  else if (v >= 1e3)
    std::snprintf(b, sizeof b, "%.1fk", v / 1e3);
  else
    std::snprintf(b, sizeof b, "%.0f", v);
  return b;
}

// A one-line bar on stderr: redrawn in place on a terminal, a line every 5 % elsewhere.
class ProgressBar {
 public:
  explicit ProgressBar(bool on) : on_(on), tty_(isatty(STDERR_FILENO) != 0) {}
  void show(long done, long total, double rate, double reward, const std::string& headline, double eta) {
    if (!on_) return;
    // The last rollout may run past the target, so the share is capped at 100; a total of 0 counts
    // as done.
    const int pct = total > 0 ? static_cast<int>(std::min<long>(100, 100 * done / total)) : 100;
    // Off a terminal a line comes when the percentage enters a new block of five: after a line at
    // 7, 9 prints nothing and 10 does. A call with the target reached gets through in either case.
    if (!tty_ && pct / 5 == shown_ / 5 && done < total) return;
    shown_ = pct;
    char bar[26];
    for (int i = 0; i < 25; ++i) bar[i] = i < pct / 4 ? '#' : '.';
    bar[25] = 0;
    // On a terminal the line starts with a carriage return and ends by erasing to the right, so
    // that a shorter line leaves nothing of a longer one behind.
    std::fprintf(stderr, "%strain [%s] %3d%%  %s/%s decisions  %s/s  reward %s  %s  ETA %s%s",
                 tty_ ? "\r" : "", bar, pct, compact(static_cast<double>(done)).c_str(),
                 compact(static_cast<double>(total)).c_str(), compact(rate).c_str(),
                 std::isfinite(reward) ? number(reward).c_str() : "-", headline.c_str(),
                 duration(eta).c_str(), tty_ ? "\x1b[K" : "\n");
    std::fflush(stderr);
  }
  void end() {
    if (on_ && tty_) std::fprintf(stderr, "\n");
  }

 private:
  bool on_, tty_;
  int shown_ = -1;
};

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(line);
  while (std::getline(in, item, ',')) out.push_back(item);
  // getline gives no item after a trailing comma, so "a,b," would lose its empty third field and
  // the row would be shorter than the header.
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

std::string joinCsv(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
  return s;
}

// The first setting where two identities differ, for the resume error.
std::string firstDifference(const std::string& a, const std::string& b) {
  // Flattened, nested settings become single keys such as /a/b, so the message can name the exact
  // setting. Settings of a that b changes or lacks are looked for first, then those that b alone
  // has; "there" is a and "here" is b.
  const auto ja = nlohmann::json::parse(a).flatten();
  const auto jb = nlohmann::json::parse(b).flatten();
  for (auto it = ja.begin(); it != ja.end(); ++it)
    if (!jb.contains(it.key()) || jb.at(it.key()) != it.value())
      return it.key() + " is " + it.value().dump() + " there, " +
             (jb.contains(it.key()) ? jb.at(it.key()).dump() : std::string("absent")) + " here";
  for (auto it = jb.begin(); it != jb.end(); ++it)
    if (!ja.contains(it.key())) return it.key() + " is absent there";
  return "the settings differ";
}

std::string bytesOf(const Engine::Agents::SafetensorsFile& f) {
  const std::vector<uint8_t> bytes = Engine::Agents::serializeSafetensors(f);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

namespace {
// N of "checkpoint-N.safetensors", or -1 for any other name.
int checkpointNumber(const std::string& file) {
  // The whole name must match, and nine digits at most keep std::stoi within int.
  static const std::regex name(R"(checkpoint-([0-9]{1,9})\.safetensors)");
  std::smatch m;
  return std::regex_match(file, m, name) ? std::stoi(m[1]) : -1;
}
}  // namespace

std::string latestCheckpoint(const std::string& dir) {
  std::error_code ec;
  std::string best;
  int bestN = -1;
  // With the error code, a folder that cannot be opened gives an empty loop and so an empty
  // result. Numbers are compared as numbers, so checkpoint-10 beats checkpoint-9.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const int n = checkpointNumber(e.path().filename().string());
    if (n > bestN && e.is_regular_file(ec)) {
      bestN = n;
      best = e.path().string();
    }
  }
  return best;
}

PpoTrainer::PpoTrainer(TrainConfig config, Environment& env, TrainOptions options)
    : config_(std::move(config)),
      env_(env),
      options_(std::move(options)),
      rng_(rankSeed(config_.seed, options_.parallel) ^ 0x5eed5eedULL) {
  if (options_.outDir.empty()) throw TrainError("--out: no output folder given");
  if (!options_.initFrom.empty() && !options_.resumeDir.empty())
    throw TrainError("--init '" + options_.initFrom + "': a resumed run goes on from its own checkpoint");
  if (!options_.resumeDir.empty() && !fs::is_directory(options_.resumeDir))
    throw TrainError("--resume '" + options_.resumeDir + "': not a folder");
  if (leads()) prepareOutputFolder();
  const int obs = env_.observationSize(), act = env_.actionSize();
  learner_ = std::make_unique<PpoLearner>(config_.network, obs, act, config_.seed,
                                          std::min(config_.learnerThreads, config_.threads));
  stats_ = RunningStats(obs);
  if (!options_.resumeDir.empty()) {
    const std::string path = latestCheckpoint(options_.resumeDir);
    if (path.empty())
      throw TrainError("--resume '" + options_.resumeDir + "': holds no checkpoint-N.safetensors");
    loadCheckpoint(path);
  }
  if (!options_.initFrom.empty()) startFrom(options_.initFrom);
}

PpoTrainer::~PpoTrainer() = default;

namespace {
// The files the trainer writes whole (through a temporary) into its output folder, and into its
// policies/ folder when `inPolicies`.
bool writtenByTheTrainer(const std::string& name, bool inPolicies) {
  static const std::regex snapshot(R"(policy-[0-9]{1,9}\.safetensors)");
  if (inPolicies) return std::regex_match(name, snapshot);
  return checkpointNumber(name) >= 0 || name == "policy.safetensors" || name == "config.json" ||
         name == "progress.csv" || name == "learning-curve.gp";
}
}  // namespace

void PpoTrainer::prepareOutputFolder() {
  const std::string& dir = options_.outDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir))
    throw TrainError("--out '" + dir + "': cannot make the output folder" +
                     (ec ? ": " + ec.message() : ": a file of that name is in the way"));
  // The trainer writes only into an empty folder or the run it goes on with, so that it never
  // replaces or prunes files it did not write.
  const bool ownRun = !options_.resumeDir.empty() && fs::equivalent(dir, options_.resumeDir, ec);
  if (!ownRun && !fs::is_empty(dir, ec))
    throw TrainError("--out '" + dir + "': the folder is not empty" +
                     (options_.resumeDir.empty()
                          ? "; to go on with the run in it give --resume " + dir + ", else another --out"
                          : "; a resumed run writes into its own folder (no --out) or an empty one"));
  const fs::path policies = fs::path(dir) / "policies";
  if (fs::exists(policies, ec) && !fs::is_directory(policies, ec))
    throw TrainError("--out '" + dir + "': " + policies.string() +
                     " is not a folder (the policy of every checkpoint is kept there)");
  // Can the folder take a file? The temporary of a write that is never committed tells, and
  // goes again: no file of anyone else's is touched.
  try {
    Engine::AtomicFile probe(fs::path(dir) / "config.json");
  } catch (const std::exception& e) {
    throw TrainError("--out '" + dir + "': the output folder is not writable (" + e.what() + ")");
  }
  // A file-size limit (ulimit -f) would kill the process mid-write without a word: ignored, the
  // write fails and names its file.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const fs::path& folder : {fs::path(dir), policies}) {
    const bool inPolicies = folder == policies;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      // What a killed run of this trainer left half-written goes; the run's checkpoints are noted.
      if (writtenByTheTrainer(Engine::abandonedTemporaryTarget(name), inPolicies)) {
        fs::remove(e.path(), ec);
      } else if (ownRun && !inPolicies && checkpointNumber(name) >= 0) {
        runCheckpoints_.insert(checkpointNumber(name));
      }
    }
  }
}

namespace {
// A trainer checkpoint named by `option` ("--resume", "--init"): every fault names both.
struct CheckpointFile {
  std::string option, path;
  Engine::Agents::SafetensorsFile file;

  CheckpointFile(std::string opt, std::string p) : option(std::move(opt)), path(std::move(p)) {
    try {
      file = Engine::Agents::readSafetensors(path);
    } catch (const std::exception& e) {
      throw TrainError(option + ": " + e.what());
    }
    if (meta("format") != kCheckpointFormat)
      fail("not a trainer checkpoint (format '" + meta("format") + "')");
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw TrainError(option + " '" + path + "': " + why);
  }
  std::string meta(const char* key) const {
    auto it = file.metadata.find(key);
    if (it == file.metadata.end()) fail(std::string("not a trainer checkpoint (no '") + key + "')");
    return it->second;
  }
};
}  // namespace

void PpoTrainer::loadCheckpoint(const std::string& path) {
  CheckpointFile checkpoint("--resume", path);
  const Engine::Agents::SafetensorsFile& file = checkpoint.file;
  auto fail = [&](const std::string& why) { checkpoint.fail(why); };
  auto meta = [&](const char* key) { return checkpoint.meta(key); };
  if (const std::string misfit = env_.misfitOf(file); !misfit.empty()) fail(misfit);
  const std::string identity = meta("settings");
  if (identity != config_.identity()) {
    std::string difference;
    try {
      difference = firstDifference(identity, config_.identity());
    } catch (const nlohmann::json::exception&) {
      fail("its 'settings' are not valid JSON");
    }
    fail("was trained with other settings than " + config_.source + ": " + difference);
  }
  try {
    startUpdate_ = std::stoi(meta("updates"));
    startDecisions_ = std::stol(meta("decisions"));
    startWall_ = std::stod(meta("wall_seconds"));
    Rng rng = Rng::fromText(meta("rng"));
    RunningStats stats = RunningStats::fromText(meta("observation_statistics"), env_.observationSize());
    RunningStats returns(1);
    if (auto it = file.metadata.find("return_statistics"); it != file.metadata.end())
      returns = RunningStats::fromText(it->second, 1);
    else
      std::fprintf(stderr,
                   "ostrel-train: %s keeps no return statistics (written before they were kept): the "
                   "rewards' scale starts afresh\n",
                   path.c_str());
    learner_->load(file);
    rng_ = rng;
    stats_ = stats;
    returnStats_ = returns;
    if (auto it = file.metadata.find("initialised_from"); it != file.metadata.end())
      initialisedFrom_ = it->second;
  } catch (const TrainError&) {
    throw;
  } catch (const std::exception& e) {
    fail(e.what());
  }
  // The progress rows up to the checkpoint carry over; later ones are made again.
  const fs::path csv = fs::path(options_.resumeDir) / "progress.csv";
  std::ifstream in(csv);
  std::string line;
  if (!in || !std::getline(in, line)) fail("no progress.csv beside it");
  // A run written before some columns were added keeps its rows, those cells left empty.
  const std::vector<std::string> now = columns(), then = splitCsv(line);
  std::vector<int> from;  // per column now, its index in the file's rows or -1
  for (const std::string& c : now) {
    const auto it = std::find(then.begin(), then.end(), c);
    from.push_back(it == then.end() ? -1 : static_cast<int>(it - then.begin()));
  }
  for (const std::string& c : then)
    if (std::find(now.begin(), now.end(), c) == now.end())
      fail(csv.string() + " has a column '" + c + "' that this trainer does not write");
  while (static_cast<int>(keptRows_.size()) < startUpdate_ && std::getline(in, line)) {
    const std::vector<std::string> cells = splitCsv(line);
    std::vector<std::string> row;
    for (const int i : from)
      row.push_back(i >= 0 && static_cast<size_t>(i) < cells.size() ? cells[static_cast<size_t>(i)] : "");
    keptRows_.push_back(joinCsv(row));
  }
  if (static_cast<int>(keptRows_.size()) < startUpdate_)
    fail(csv.string() + " has " + std::to_string(keptRows_.size()) + " rows, the checkpoint " +
         std::to_string(startUpdate_) + " updates");
}

void PpoTrainer::startFrom(const std::string& path) {
  const CheckpointFile checkpoint("--init", path);
  if (const std::string misfit = env_.misfitOf(checkpoint.file); !misfit.empty()) checkpoint.fail(misfit);
  try {
    RunningStats stats =
        RunningStats::fromText(checkpoint.meta("observation_statistics"), env_.observationSize());
    // The networks only: without the optimiser's moments the new schedule starts clean.
    learner_->load(checkpoint.file, false);
    stats_ = stats;
  } catch (const TrainError&) {
    throw;
  } catch (const std::exception& e) {
    checkpoint.fail(e.what());
  }
  initialisedFrom_ = fs::path(path).filename().string() + " (" + checkpoint.meta("updates") + " updates, " +
                     checkpoint.meta("decisions") + " decisions)";
}

std::vector<std::string> PpoTrainer::columns() const {
  std::vector<std::string> c = {
      "update",   "decisions",      "wall_seconds",   "simulation_seconds", "learning_seconds",
      "episodes", "episode_reward", "episode_length", "policy_loss",        "value_loss",
      "entropy",  "approx_kl",      "clip_fraction",  "explained_variance", "learning_rate"};
  for (const std::string& m : env_.metricNames()) c.push_back(m);
  return c;
}

void PpoTrainer::writeCheckpoint(int updates, long decisions, double wall) {
  Engine::Agents::SafetensorsFile f;
  learner_->save(f);
  f.metadata["format"] = kCheckpointFormat;
  f.metadata["settings"] = config_.identity();
  f.metadata["updates"] = std::to_string(updates);
  f.metadata["decisions"] = std::to_string(decisions);
  f.metadata["wall_seconds"] = number(wall);
  f.metadata["rng"] = rng_.toText();
  f.metadata["observation_statistics"] = stats_.toText();
  f.metadata["return_statistics"] = returnStats_.toText();
  if (!initialisedFrom_.empty()) f.metadata["initialised_from"] = initialisedFrom_;
  for (const auto& [key, value] : env_.fileMetadata()) f.metadata[key] = value;
  Engine::writeFileAtomic(
      fs::path(options_.outDir) / ("checkpoint-" + std::to_string(updates) + ".safetensors"), bytesOf(f));
  runCheckpoints_.insert(updates);
  // Older checkpoints of this run go once a newer one is safely written; the last few stay.
  std::error_code ec;
  while (!runCheckpoints_.empty() &&
         *runCheckpoints_.begin() <= updates - kKeptCheckpoints * config_.checkpointEvery) {
    fs::remove(fs::path(options_.outDir) /
                   ("checkpoint-" + std::to_string(*runCheckpoints_.begin()) + ".safetensors"),
               ec);
    runCheckpoints_.erase(runCheckpoints_.begin());
  }
}

namespace {
// The config as a policy's metadata names it: inside the data folder relative to it
// ("train/rider.json"), so a shipped policy does not carry the trainer's own folders.
std::string shownConfig(const std::string& source) {
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(source, ec);
  if (ec) return source;
  try {
    const fs::path rel = file.lexically_relative(fs::weakly_canonical(Engine::Assets::root(), ec));
    // A leading ".." means the file lies outside the data folder; the path is then shown as it was
    // given.
    if (!ec && !rel.empty() && *rel.begin() != "..") return rel.generic_string();
  } catch (const Engine::Assets::AssetError&) {}
  return source;
}

// Where the policy of the checkpoint after `updates` updates is kept.
fs::path snapshotPath(const std::string& outDir, int updates) {
  return fs::path(outDir) / "policies" / ("policy-" + std::to_string(updates) + ".safetensors");
}

ObservationNormalisation normalisationOf(const TrainConfig& c, const RunningStats& s) {
  if (!c.normalisation.enabled) return RunningStats(s.size()).normalisation(0.0f, 0.0f);
  return s.normalisation(c.normalisation.epsilon, c.normalisation.clip);
}
}  // namespace

MlpPolicy PpoTrainer::currentPolicy() const { return learner_->actor(normalisationOf(config_, stats_)); }

void PpoTrainer::keepSnapshot(int updates) {
  const int age = env_.snapshotAge();
  if (age <= 0 || updates <= 0) return;
  // Through the file's tensors, so that a kept policy acts exactly as the one a resumed run reads.
  const std::string name = "the policy of update " + std::to_string(updates);
  snapshots_[updates] = std::make_shared<const MlpPolicy>(Engine::Agents::policyFromSafetensors(
      Engine::Agents::policyToSafetensors(currentPolicy(), env_.behaviour()), name));
  // Later worlds want the checkpoint of update - age or later.
  const int every = config_.checkpointEvery;
  const int oldest = std::max(0, (updates - age) / every * every);
  snapshots_.erase(snapshots_.begin(), snapshots_.lower_bound(oldest));
}

std::shared_ptr<const MlpPolicy> PpoTrainer::snapshotFor(int update) {
  const int target = update - env_.snapshotAge();
  if (target < config_.checkpointEvery) return nullptr;  // no checkpoint that old yet
  const int at = target / config_.checkpointEvery * config_.checkpointEvery;
  if (auto it = snapshots_.find(at); it != snapshots_.end()) return it->second;
  // Made before this run was resumed: the policy its checkpoint kept.
  const fs::path file = snapshotPath(options_.resumeDir.empty() ? options_.outDir : options_.resumeDir, at);
  try {
    auto policy = std::make_shared<const MlpPolicy>(Engine::Agents::readPolicyFile(
        file.string(),
        Engine::Agents::PolicyExpectation{env_.behaviour(), env_.observationSize(), env_.actionSize()}));
    snapshots_[at] = policy;
    return policy;
  } catch (const std::exception& e) {
    throw TrainError("the opponents of update " + std::to_string(update) + " ride the policy of update " +
                     std::to_string(at) + ", which is gone: " + e.what());
  }
}

void PpoTrainer::writePolicy(long decisions, int updates, bool snapshot) {
  const MlpPolicy policy = currentPolicy();
  Engine::Agents::SafetensorsFile f = Engine::Agents::policyToSafetensors(policy, env_.behaviour());
  char run[512];
  std::snprintf(run, sizeof run, "PPO, %s, seed %llu, %ld decisions, %d updates",
                shownConfig(config_.source).c_str(), static_cast<unsigned long long>(config_.seed), decisions,
                updates);
  f.metadata["training_run"] = run;
  if (!options_.command.empty()) f.metadata["training_command"] = options_.command;
  if (!initialisedFrom_.empty()) f.metadata["initialised_from"] = initialisedFrom_;
  for (const auto& [key, value] : env_.fileMetadata()) f.metadata[key] = value;
  const std::string bytes = bytesOf(f);
  Engine::writeFileAtomic(fs::path(options_.outDir) / "policy.safetensors", bytes);
  // Each checkpoint's policy stays (a few hundred kB each), so the one to ship can be chosen
  // afterwards by how it rides, not only taken from the last update.
  if (snapshot) {
    fs::create_directories(snapshotPath(options_.outDir, updates).parent_path());
    Engine::writeFileAtomic(snapshotPath(options_.outDir, updates), bytes);
  }
}

namespace {
constexpr double kHalfLog2Pi = 0.91893853320467274178;  // 0.5 * log(2 pi)

// A round's actions, one world's rows on that world's thread: the acting policy's mean plus
// sigma times the round's noise (drawn beforehand in batch order), and their log-probabilities.
// A row's actions do not depend on the other rows evaluated with it (the policy's exact mode), so
// the rows come out as they would from one evaluation of the whole batch.
struct Sampler final : Engine::Agents::ShareDecider {
  const BehaviourBatch* behaviour = nullptr;  // the trained behaviour's rows; any other stays zero
  const MlpPolicy* policy = nullptr;
  const std::vector<float>* logStd = nullptr;
  const std::vector<float>* sigma = nullptr;
  std::vector<double> noise;                            // rows x actions, row-major
  std::vector<float> actions;                           // the batch's sampled actions, kept
  std::vector<float> logProbs;                          // and their log-probabilities
  std::vector<Engine::Agents::PolicyWorkspace> spaces;  // one per world

  void decideShare(BehaviourBatch& b, int first, int rows, int world) override {
    if (&b != behaviour) return;
    const auto obs = static_cast<Eigen::Index>(b.observationSize);
    const auto act = static_cast<Eigen::Index>(b.actionSize);
    Engine::Agents::ConstRowMatrixMap o(b.observationData.data() + first * obs, rows, obs);
    Engine::Agents::RowMatrixMap a(b.actionData.data() + first * act, rows, act);
    policy->decide(o, a, spaces[static_cast<size_t>(world)]);
    for (Eigen::Index r = 0; r < rows; ++r) {
      double logProb = 0;
      for (Eigen::Index c = 0; c < act; ++c) {
        const double z = noise[static_cast<size_t>((first + r) * act + c)];
        a(r, c) += (*sigma)[static_cast<size_t>(c)] * static_cast<float>(z);
        logProb += -0.5 * z * z - (*logStd)[static_cast<size_t>(c)] - kHalfLog2Pi;
      }
      logProbs[static_cast<size_t>(first + r)] = static_cast<float>(logProb);
    }
    std::copy(a.data(), a.data() + a.size(), actions.begin() + first * act);
  }
};

}  // namespace

// One run of the training loop: the worlds being stepped, the rollout being gathered, the policy
// that acts in them, and what is reported.
struct PpoTrainer::Loop {
  Loop(bool showBar, int observationSize, int actionSize)
      : bar(showBar), rollout(observationSize, actionSize) {}
  Clock::time_point t0 = Clock::now();
  std::vector<std::string> columns;
  std::string headline;
  int headlineColumn = -1;
  std::optional<Environment::Reference> reference;
  std::optional<Engine::StreamFile> csv;  // only rank 0 writes files
  ProgressBar bar;
  TrainSummary summary;
  int update = 0;
  long decisions = 0;
  std::unique_ptr<VectorRunner> runner;
  BehaviourBatch* batch = nullptr;  // the runner's latest, waiting for its actions
  Rollout rollout;
  ObservationNormalisation norm;  // the statistics the policy acts with
  std::optional<MlpPolicy> policy;
  std::vector<float> logStd, sigma;
  Sampler sampler;
  RowMatrix normObs, normBoot;
  double buildSeconds = 0;  // of the worlds the next update steps, counted as its simulation
};

double PpoTrainer::progressAt(long decisions) const {
  return static_cast<double>(decisions) / static_cast<double>(config_.steps);
}

void PpoTrainer::actWithLearner(Loop& loop) {
  loop.norm = normalisationOf(config_, stats_);
  loop.policy.emplace(learner_->actor(loop.norm));
  loop.logStd = learner_->logStd();
  loop.sigma = loop.logStd;
  for (float& s : loop.sigma) s = std::exp(s);
}

BehaviourBatch& PpoTrainer::behaviourOf(StepBatch& batch) const {
  const std::string behaviour = env_.behaviour();
  BehaviourBatch* b = batch.find(behaviour);
  if (!b || b->size() == 0)
    throw TrainError("the worlds have no agents of behaviour '" + behaviour + "' asking for decisions");
  if (b->observationSize != env_.observationSize() || b->actionSize != env_.actionSize())
    throw TrainError("behaviour '" + behaviour +
                     "' has other sizes in the worlds than the environment gives");
  return *b;
}

void PpoTrainer::sampleRound(Loop& loop, bool logProbs, const std::function<void()>& atRest) {
  Sampler& s = loop.sampler;
  const BehaviourBatch& b = *loop.batch;
  const int rows = b.size(), cols = b.actionSize;
  s.behaviour = &b;
  s.policy = &*loop.policy;
  s.logStd = &loop.logStd;
  s.sigma = &loop.sigma;
  s.noise.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  for (double& z : s.noise) z = rng_.normal();
  s.actions.assign(s.noise.size(), 0.0f);
  s.logProbs.assign(static_cast<size_t>(rows), 0.0f);
  s.spaces.resize(static_cast<size_t>(loop.runner->size()));
  loop.rollout.open(b);
  if (atRest) {
    loop.runner->act(s);
    atRest();
    loop.batch = &behaviourOf(loop.runner->collect());
  } else {
    loop.batch = &behaviourOf(loop.runner->actThenCollect(s));  // the batch's actions are gone now
  }
  loop.rollout.setOpenedActions({s.actions.data(), rows, cols},
                                logProbs ? std::span<const float>(s.logProbs) : std::span<const float>());
}

void PpoTrainer::buildWorlds(Loop& loop) {
  // A new set of worlds, from a seed that depends only on the run's seed and the update count.
  Parallel* const parallel = options_.parallel;
  Engine::Agents::RunnerOptions ro;
  ro.worlds = config_.worlds;
  ro.seed = worldSeed(rankSeed(config_.seed, parallel), loop.update);
  // Rank 0's noise runs on through the checkpoint; the others' restarts with each set of
  // worlds, so that a resumed run goes on exactly on every rank.
  if (parallel && parallel->rank() > 0) rng_ = Rng(ro.seed ^ 0x5eed5eedULL);
  ro.threads = config_.threads;
  const auto t = Clock::now();
  loop.runner.reset();  // the old worlds go before the new ones are built
  if (env_.snapshotAge() > 0) env_.setSnapshot(snapshotFor(loop.update));
  loop.runner =
      std::make_unique<VectorRunner>(ro, [&](Engine::World& w, int k) { env_.build(w, k, ro.seed); });
  loop.rollout.reset();
  loop.batch = &behaviourOf(loop.runner->collect());
  // The field rides one rollout before anything is learnt from it, so that learning does not
  // start from a standstill at every new set of worlds; its episodes carry on into the first
  // rollout, and what it rode is not that rollout's.
  for (int i = 0; i < config_.ppo.rolloutLength; ++i) {
    if (i > 0) loop.rollout.complete(*loop.batch, config_.ppo.rewardScale);
    sampleRound(loop, false);
  }
  loop.rollout.complete(*loop.batch, config_.ppo.rewardScale);
  loop.rollout.finish(*loop.batch);
  (void)env_.metrics(*loop.runner);
  loop.buildSeconds = since(t);
}

std::vector<double> PpoTrainer::collect(Loop& loop) {
  Rollout& rollout = loop.rollout;
  rollout.clear();
  std::vector<double> metrics;
  for (int t = 0; t < config_.ppo.rolloutLength; ++t) {
    if (t > 0) rollout.complete(*loop.batch, config_.ppo.rewardScale);
    loop.decisions += loop.batch->size();
    if (t + 1 == config_.ppo.rolloutLength)
      sampleRound(loop, true, [&] { metrics = env_.metrics(*loop.runner); });  // the worlds rest there
    else
      sampleRound(loop, true);
  }
  rollout.complete(*loop.batch, config_.ppo.rewardScale);
  rollout.finish(*loop.batch);
  return metrics;
}

float PpoTrainer::rewardScale(std::span<const float> samples) {
  // This rollout's discounted returns join the running statistics (over every rank) first.
  std::vector<double> moments = {static_cast<double>(samples.size()), 0, 0};
  for (const float r : samples) {
    moments[1] += r;
    moments[2] += static_cast<double>(r) * r;
  }
  if (options_.parallel) options_.parallel->sum(moments);
  if (moments[0] > 0) {
    const double mean = moments[1] / moments[0];
    returnStats_.merge(
        RunningStats::fromMoments(moments[0], {mean}, {std::max(0.0, moments[2] - moments[1] * mean)}));
  }
  return static_cast<float>(1.0 / std::sqrt(returnStats_.variance()[0] + 1e-8));
}

UpdateStats PpoTrainer::learn(Loop& loop, float learningRate) {
  const Rollout& rollout = loop.rollout;
  const PpoConfig& ppo = config_.ppo;
  // Learnt with the statistics the rollout was sampled with, so that the old log-probabilities
  // are those of the policy that acted; the rollout joins the statistics afterwards.
  normalise(loop.norm, rollout.observations(), loop.normObs);
  normalise(loop.norm, rollout.bootstrapObservations(), loop.normBoot);
  const std::vector<float> values = learner_->values(loop.normObs);
  const std::vector<float> bootValues = learner_->values(loop.normBoot);
  const std::vector<float> endValues = rollout.endValues(bootValues);
  const float scale = rewardScale(rollout.returnSamples());
  std::vector<float> rewards(rollout.rewards().begin(), rollout.rewards().end());
  for (float& r : rewards) r *= scale;
  std::vector<float> advantages(values.size()), returns(values.size());
  computeGae(rewards, values, rollout.next(), endValues, ppo.gamma, ppo.lambda, advantages, returns);
  const RowMatrix actions = rollout.actions();
  const UpdateBatch batch{&loop.normObs, &actions, advantages, returns, values, rollout.logProbs()};
  const UpdateStats us =
      learner_->update(batch, ppo, learningRate, [&](std::vector<int>& order) { rng_.shuffle(order); });
  if (config_.normalisation.enabled) {
    RunningStats fresh(env_.observationSize());
    fresh.add(rollout.observations());
    if (mergeObservationStatistics) mergeObservationStatistics(fresh);
    stats_.merge(fresh);
  }
  actWithLearner(loop);
  return us;
}

void PpoTrainer::report(Loop& loop, const Progress& p) {
  Parallel* const parallel = options_.parallel;
  const std::vector<EpisodeRecord>& ended = loop.rollout.episodes();
  auto episodes = static_cast<double>(ended.size());
  double rewardSum = 0, lengthSum = 0;
  for (const EpisodeRecord& e : ended) {
    rewardSum += e.reward;
    lengthSum += e.length;
  }
  std::vector<double> metrics = p.metrics;
  if (parallel) {
    // The whole run's figures: counts added over the ranks, rates averaged (the ranks step
    // alike worlds, so each rate stands for the same amount of riding).
    std::vector<double> t = {static_cast<double>(loop.decisions - p.decisionsBefore), episodes, rewardSum,
                             lengthSum};
    t.insert(t.end(), metrics.begin(), metrics.end());
    parallel->sum(t);
    loop.decisions = p.decisionsBefore + static_cast<long>(t[0]);
    episodes = t[1];
    rewardSum = t[2];
    lengthSum = t[3];
    for (size_t i = 0; i < metrics.size(); ++i)
      metrics[i] = env_.metricAdds(i) ? t[4 + i] : t[4 + i] / static_cast<double>(parallel->worldSize());
  }
  const double epReward = episodes > 0 ? rewardSum / episodes : NAN;
  const double epLength = episodes > 0 ? lengthSum / episodes : NAN;
  const UpdateStats& us = p.stats;
  const double wall = startWall_ + since(loop.t0);
  std::vector<std::string> row = {std::to_string(loop.update),
                                  std::to_string(loop.decisions),
                                  number(wall),
                                  number(p.simulationSeconds),
                                  number(p.learningSeconds),
                                  std::to_string(static_cast<long>(episodes)),
                                  number(epReward),
                                  number(epLength),
                                  number(us.policyLoss),
                                  number(us.valueLoss),
                                  number(us.entropy),
                                  number(us.approxKl),
                                  number(us.clipFraction),
                                  number(us.explainedVariance),
                                  number(p.learningRate)};
  for (double m : metrics) row.push_back(number(m));
  if (loop.csv) loop.csv->write(joinCsv(row) + "\n");
  loop.summary.lastRow = row;
  std::string head;
  if (loop.headlineColumn >= 0 && static_cast<size_t>(loop.headlineColumn) < row.size())
    head = loop.headline + " " + row[static_cast<size_t>(loop.headlineColumn)];
  const double elapsed = since(loop.t0);
  const double rate = static_cast<double>(loop.decisions - startDecisions_) / std::max(elapsed, 1e-9);
  const long target = config_.steps;
  loop.bar.show(loop.decisions, target, rate, epReward, head,
                rate > 0 ? static_cast<double>(std::max(0L, target - loop.decisions)) / rate : 0.0);
  if (leads() && (loop.update % config_.checkpointEvery == 0 || loop.decisions >= target)) {
    writeCheckpoint(loop.update, loop.decisions, wall);
    writePolicy(loop.decisions, loop.update, true);
  }
}

TrainSummary PpoTrainer::run() {
  Loop loop(options_.progressBar && leads(), env_.observationSize(), env_.actionSize());
  const fs::path out(options_.outDir);
  loop.columns = columns();
  loop.rollout.cutShortBy([this](int cause) { return env_.cutsShort(cause); });
  loop.rollout.trackReturns(config_.ppo.gamma);
  if (leads()) {
    Engine::writeFileAtomic(out / "config.json", config_.toJson() + "\n");
    std::string text = joinCsv(loop.columns) + "\n";
    for (const std::string& r : keptRows_) text += r + "\n";
    Engine::writeFileAtomic(out / "progress.csv", text);
    loop.csv.emplace(out / "progress.csv", Engine::StreamFile::Mode::Append);
    // A run killed between its checkpoint and that checkpoint's policy: the state is the same.
    if (!options_.resumeDir.empty() && !fs::exists(snapshotPath(options_.outDir, startUpdate_)))
      writePolicy(startDecisions_, startUpdate_, true);
    loop.reference = env_.reference();
  }
  loop.headline = env_.headlineMetric();
  for (size_t i = 0; i < loop.columns.size(); ++i)
    if (loop.columns[i] == loop.headline) loop.headlineColumn = static_cast<int>(i);
  loop.summary.columns = loop.columns;
  loop.summary.resumedFrom = startUpdate_;
  if (!keptRows_.empty()) loop.summary.lastRow = splitCsv(keptRows_.back());
  loop.update = startUpdate_;
  loop.decisions = startDecisions_;
  actWithLearner(loop);
  keepSnapshot(startUpdate_);  // a resumed run's own checkpoint

  const PpoConfig& ppo = config_.ppo;
  auto interrupted = [&] {
    return options_.stopAfterUpdates > 0 && loop.update >= options_.stopAfterUpdates;
  };
  if (options_.parallel) options_.parallel->checkSame(stateHash(*learner_, stats_), loop.update);
  while (loop.decisions < config_.steps && !interrupted()) {
    const double progress = progressAt(loop.decisions);
    env_.setProgress(progress);  // the worlds rest (or are yet to be built)
    if (!loop.runner || loop.update % config_.checkpointEvery == 0) buildWorlds(loop);
    Progress p;
    p.learningRate =
        ppo.learningRate + (ppo.finalLearningRate - ppo.learningRate) * static_cast<float>(progress);
    p.decisionsBefore = loop.decisions;
    const auto tSim = Clock::now();
    p.metrics = collect(loop);
    p.simulationSeconds = since(tSim) + loop.buildSeconds;
    loop.buildSeconds = 0;
    const auto tLearn = Clock::now();
    p.stats = learn(loop, p.learningRate);
    idleBlasThreads();  // no BLAS thread spins while the worlds step
    p.learningSeconds = since(tLearn);
    loop.summary.simulationSeconds += p.simulationSeconds;
    loop.summary.learningSeconds += p.learningSeconds;
    ++loop.update;
    if (loop.update % config_.checkpointEvery == 0) keepSnapshot(loop.update);
    if (options_.parallel && loop.update % options_.parallel->checkEvery() == 0)
      options_.parallel->checkSame(stateHash(*learner_, stats_), loop.update);
    report(loop, p);
  }
  loop.runner.reset();
  loop.bar.end();
  if (loop.csv) loop.csv->close();
  TrainSummary& summary = loop.summary;
  summary.decisions = loop.decisions;
  summary.updates = loop.update;
  summary.wallSeconds = since(loop.t0);
  if (interrupted() || !leads()) return summary;
  writePolicy(loop.decisions, loop.update);
  summary.policyPath = (out / "policy.safetensors").string();
  summary.wallSeconds = since(loop.t0);
  if (options_.plot) {
    std::string why;
    if (!drawLearningCurve(options_.outDir, loop.headline, loop.reference, why))
      std::fprintf(stderr, "ostrel-train: no learning curve drawn: %s\n", why.c_str());
  }
  return summary;
}

std::string TrainSummary::json() const {
  nlohmann::ordered_json j;
  j["wallSeconds"] = wallSeconds;
  j["decisions"] = decisions;
  j["updates"] = updates;
  j["resumedFromUpdate"] = resumedFrom;
  const long fresh = decisions;
  j["decisionsPerSecond"] = wallSeconds > 0 ? static_cast<double>(fresh) / wallSeconds : 0.0;
  j["simulationSeconds"] = simulationSeconds;
  j["learningSeconds"] = learningSeconds;
  j["policy"] = policyPath;
  nlohmann::ordered_json last;
  // Stops at the shorter list, as lastRow is empty when no update was made. Empty fields become
  // null, numbers are stored as numbers, and what std::stod cannot read stays text.
  for (size_t i = 0; i < columns.size() && i < lastRow.size(); ++i) {
    if (lastRow[i].empty()) {
      last[columns[i]] = nullptr;
      continue;
    }
    try {
      last[columns[i]] = std::stod(lastRow[i]);
    } catch (const std::exception&) {
      last[columns[i]] = lastRow[i];
    }
  }
  j["final"] = last;
  return j.dump(2);
}

std::string TrainSummary::text() const {
  std::ostringstream s;
  char line[512];
  std::snprintf(line, sizeof line, "Trained %d updates (%ld decisions) in %s wall", updates, decisions,
                duration(wallSeconds).c_str());
  s << line;
  if (resumedFrom > 0) s << ", resumed after update " << resumedFrom;
  s << "\n";
  std::snprintf(line, sizeof line, "  simulation %.1f s, learning %.1f s\n", simulationSeconds,
                learningSeconds);
  s << line;
  s << "  last update:";
  // Breaks the line before columns 4, 8 and so on; decisions and episodes, columns 1 and 3,
  // therefore follow the heading directly.
  for (size_t i = 0; i < columns.size() && i < lastRow.size(); ++i)
    if (columns[i] != "update" && columns[i] != "wall_seconds")
      s << (i % 4 == 0 ? "\n    " : "  ") << columns[i] << " " << (lastRow[i].empty() ? "-" : lastRow[i]);
  s << "\n  policy: " << policyPath << "\n";
  return s.str();
}

bool drawLearningCurve(const std::string& dir, const std::string& headline,
                       const std::optional<Environment::Reference>& reference, std::string& why) {
  // The script names only files inside the folder and runs there, so no outside text (such as
  // the folder's own name) ever becomes part of a gnuplot command.
  std::ifstream in(fs::path(dir) / "progress.csv");
  std::string header;
  if (!in || !std::getline(in, header)) {
    why = "no progress.csv";
    return false;
  }
  const std::vector<std::string> cols = splitCsv(header);
  long rows = 0;
  for (std::string line; std::getline(in, line);) ++rows;
  // Each curve is the raw points, faint, under their trailing moving average over about a
  // twentieth of the run: single episodes' spikes would hide the trend.
  const long window = std::max(5L, rows / 20);
  auto column = [&](const std::string& name) {
    for (size_t i = 0; i < cols.size(); ++i)
      if (cols[i] == name) return static_cast<int>(i) + 1;
    return 0;
  };
  const int x = column("decisions"), reward = column("episode_reward"), head = column(headline);
  std::ostringstream gp;
  gp << "set datafile separator \",\"\n"
        "set datafile missing \"\"\n"
        "set key autotitle columnhead\n"
        "set terminal pngcairo size 1000,"
     << (head ? 760 : 420)
     << " font \"DejaVu Sans,10\"\n"
        "set termoption noenhanced\n"
        "set output \"learning-curve.png\"\n"
        "set grid\n"
        "set format x \"%.1s%c\"\n"
     << "N = " << window
     << "\n"
        "array ring[N]\n"
        "push(v) = (seen = seen + 1, ring[(seen - 1) % N + 1] = v, 0)\n"
        "average(v) = (push(v), m = (seen < N ? seen : N), (sum [k=1:m] ring[k]) / m)\n";
  if (head) gp << "set multiplot layout 2,1\n";
  auto curve = [&](int at, const std::string& title) {
    gp << "seen = 0\n"
       << "plot \"progress.csv\" using " << x << ":" << at << " with lines lw 1 lc rgb \"#b8c8e0\" title \""
       << title << "\", \"progress.csv\" using " << x << ":(average($" << at
       << ")) with lines lw 2 lc rgb \"#1f4e9a\" title \"moving average of " << window << " updates\"";
  };
  gp << "set xlabel \"decisions\"\nset ylabel \"mean episode reward\"\n";
  curve(reward, "episode reward");
  gp << "\n";
  if (head) {
    gp << "set ylabel \"" << headline << "\"\n";
    curve(head, headline);
    if (reference && column(reference->metric) == head) {
      char v[40];
      std::snprintf(v, sizeof v, "%.6g", reference->value);
      gp << ", " << v << " with lines dt 2 lw 2 title \"" << reference->label << "\"";
    }
    gp << "\nunset multiplot\n";
  }
  try {
    Engine::writeFileAtomic(fs::path(dir) / "learning-curve.gp", gp.str());
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    why = "cannot start gnuplot";
    return false;
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execlp("gnuplot", "gnuplot", "learning-curve.gp", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "gnuplot is not installed (Debian: gnuplot-nox)"
                                                          : "gnuplot failed on learning-curve.gp";
    return false;
  }
  return true;
}

}  // namespace Ostrel::Train
