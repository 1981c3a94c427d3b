#include "viewer/ViewerCli.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/audio/AudioSystem.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/World.h"

namespace Engine {

// The parser keeps references into `o` and writes to it while parsing, so `o` must outlive the
// parse. The values it holds on entry are the defaults shown in the help.
void addViewerOptions(CLI::App& cmd, ViewCommandOptions& o) {
  cmd.add_option("--frames", o.viewer.frames,
                 "quit after this many rendered frames (0: when the window closes)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd.add_option("--screenshot", o.viewer.screenshot, "save the last frame as this PNG file");
  cmd.add_option("--frame-time", o.viewer.frameTime, "seconds each frame advances (0: the real clock)")
      ->check(CLI::Validator(
                  [](std::string& text) {
                    // CLI::Range alone lets NaN through: it compares false with both bounds.
                    char* end = nullptr;
                    // An empty string means the text is accepted. `end` must have moved and
                    // reached the terminator: "0.1x" stops at the x and is refused, while "nan"
                    // parses whole and fails isfinite(). The range check then applies as well.
                    const double x = std::strtod(text.c_str(), &end);
                    return end != text.c_str() && *end == 0 && std::isfinite(x) ? std::string()
                                                                                : "must be a finite number";
                  },
                  "") &
              CLI::Range(0.0, 0.5))
      ->capture_default_str();
  cmd.add_option("--width", o.viewer.width, "window width in pixels")
      ->check(CLI::Range(64, 8192))
      ->capture_default_str();
  cmd.add_option("--height", o.viewer.height, "window height in pixels")
      ->check(CLI::Range(64, 8192))
      ->capture_default_str();
  cmd.add_option("--audio-out", o.audioOut, "mix the sound into this WAV file instead of the sound card");
  cmd.add_flag("--mute", o.mute, "no sound card output");
  cmd.add_option("--log", o.logFile,
                 "write every log line of the run to this file (the terminal shows repeated lines once, "
                 "with a count)");
  cmd.add_flag_function(
      "--no-shadows", [&o](std::int64_t) { o.viewer.shadows = false; }, "draw without the sun's shadows");
  cmd.add_option("--msaa", o.viewer.antialiasing,
                 "samples per pixel for smooth edges (1: off; 0: 4 on a graphics card, 1 on a software GL)")
      ->check(CLI::Range(0, 16))
      ->capture_default_str();
  cmd.add_flag("--debug-view", o.viewer.debugView,
               "start in the collider view (F3 switches between it and the models)");
}

namespace {
// A machine with no sound hardware and no sound server: asking OpenAL there only fills the
// terminal with driver complaints.
bool soundCardLikely() {
  std::error_code ec;
  if (std::filesystem::exists("/dev/snd", ec)) return true;
  if (std::getenv("PULSE_SERVER")) return true;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  return run && (std::filesystem::exists(std::string(run) + "/pulse", ec) ||
                 std::filesystem::exists(std::string(run) + "/pipewire-0", ec));
}
}  // namespace

// A WAV file takes precedence over the sound card and over --mute. Only failing to create that
// file is an error; without a working card the run goes on silently, with the reason in the log.
bool startAudio(World& world, const ViewCommandOptions& o, bool soundCard, std::string* error) {
  AudioSystem& audio = world.system<AudioSystem>();
  if (!o.audioOut.empty()) {
    auto wav = WavFileOutput::create(o.audioOut, error);
    if (!wav) return false;
    audio.setOutput(std::move(wav));
    return true;
  }
  if (soundCard && !o.mute) {
    std::string why = "no sound device on this machine";
    if (soundCardLikely())
      if (auto card = openSoundCard(&why)) {
        audio.setOutput(std::move(card));
        return true;
      }
    world.log().info("audio: " + why + "; sound is kept silent");
  }
  return true;
}

// With no audio system there is nothing to close, which counts as success.
bool finishAudio(World& world, std::string* error) {
  if (auto* audio = world.findSystem<AudioSystem>()) return audio->closeOutput(error);
  return true;
}

namespace {
// For the run: the terminal gets the log folded, the --log file every line. The world's own sink
// comes back when the run ends.
class RunLog {
 public:
  RunLog(World& world, const std::string& path) : world_(world) {
    if (!path.empty()) file_ = std::make_unique<StreamFile>(path);
    const auto start = std::chrono::steady_clock::now();
    world.log().setSink([this, start](LogLevel level, std::string_view line) {
      if (file_ && !failed_) try {
          file_->write(logLine(level, line));
        } catch (const FileError& e) {
          failed_ = true;
          error_ = e.what();
        }
      folder_.write(level, line,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
  }
  ~RunLog() {
    folder_.flush();
    world_.log().setSink(writeToStderr);
  }
  // A write of the file has failed (close() gives the reason).
  bool failed() const { return failed_; }
  // False with the reason when the file could not be written completely.
  bool close(std::string* error) {
    if (file_ && !failed_) try {
        file_->close();
      } catch (const FileError& e) {
        failed_ = true;
        error_ = e.what();
      }
    if (failed_ && error) *error = "writing the log failed: " + error_;
    return !failed_;
  }

 private:
  World& world_;
  std::unique_ptr<StreamFile> file_;
  LogFolder folder_{writeToStderr};
  bool failed_ = false;
  std::string error_;
};

// The files written whole when the run ends, checked before it starts: a target that cannot be
// written fails at once, before the log, the sound or the window open, and nothing is touched.
bool checkOutputs(const ViewCommandOptions& o, std::string* error) {
  const struct {
    const char* flag;
    const std::string& path;
  } outputs[] = {{"--screenshot", o.viewer.screenshot}, {"--audio-out", o.audioOut}};
  for (const auto& out : outputs) {
    if (out.path.empty()) continue;
    try {
      checkWritableTarget(out.path);
    } catch (const FileError& e) {
      *error = std::string(out.flag) + " " + e.what();
      return false;
    }
  }
  return true;
}

volatile std::sig_atomic_t stopSignal = 0;

void noteStopSignal(int signal) { stopSignal = signal; }

// Ctrl-C, a kill and a closed terminal (SIGINT, SIGTERM, SIGHUP) end a windowed run the way its
// frame count does: the last frame's screenshot and the sound are written. The handler only
// notes the signal; a signal the program was started to ignore (nohup) stays ignored, and the
// old handlers come back when the run is over.
class StopOnSignals {
 public:
  StopOnSignals() {
    stopSignal = 0;
    struct sigaction stop {};
    stop.sa_handler = noteStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;  // a write under way is not cut short
    for (size_t i = 0; i < kCount; ++i)
      installed_[i] = sigaction(kSignals[i], nullptr, &old_[i]) == 0 && old_[i].sa_handler != SIG_IGN &&
                      sigaction(kSignals[i], &stop, nullptr) == 0;
  }
  ~StopOnSignals() {
    for (size_t i = 0; i < kCount; ++i)
      if (installed_[i]) sigaction(kSignals[i], &old_[i], nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
  static bool requested() { return stopSignal != 0; }
  static const char* name() {
    switch (stopSignal) {
      case SIGINT:
        return "SIGINT";
      case SIGTERM:
        return "SIGTERM";
      default:
        return "SIGHUP";
    }
  }

 private:
  static constexpr size_t kCount = 3;
  static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[kCount] {};
  bool installed_[kCount] = {};
};
}  // namespace

int runInViewer(World& world, const ViewCommandOptions& o, const std::function<void(World&)>& beforeFrame) {
  std::string error;
  if (!checkOutputs(o, &error)) {
    std::fprintf(stderr, "ostrel: %s\n", error.c_str());
    return 1;
  }
  const StopOnSignals stop;
  std::unique_ptr<RunLog> log;
  try {
    log = std::make_unique<RunLog>(world, o.logFile);
  } catch (const FileError& e) {
    std::fprintf(stderr, "ostrel: --log %s\n", e.what());
    return 1;
  }
  if (!startAudio(world, o, true, &error)) {
    std::fprintf(stderr, "ostrel: %s\n", error.c_str());
    return 1;
  }
  Viewer viewer(o.viewer);
  if (!viewer.open(&error)) {
    std::fprintf(stderr, "ostrel: cannot open the viewer: %s\n", error.c_str());
    return 1;
  }
  viewer.beforeFrame = beforeFrame;
  viewer.stopRequested = &StopOnSignals::requested;
  const bool ran = viewer.run(world, &error);
  if (StopOnSignals::requested()) std::fprintf(stderr, "ostrel: stopped by %s\n", StopOnSignals::name());
  // The sound is written only after a run that went well: a failed one (its screenshot or its
  // log could not be written) leaves an older WAV file as it was.
  const bool succeeded = ran && !log->failed();
  std::string audioError;
  bool wrote = false;
  if (succeeded)
    wrote = finishAudio(world, &audioError);
  else if (auto* audio = world.findSystem<AudioSystem>())
    audio->setOutput(nullptr);
  const ViewerStats& s = viewer.stats();
  std::printf("viewer: %ld frames in %.2f s (%.1f frames/s; %dx multisampling, shadows %s)\n", s.frames,
              s.seconds, s.fps(), s.samples, o.viewer.shadows ? "on" : "off");
  if (!o.viewer.screenshot.empty() && ran) std::printf("screenshot: %s\n", o.viewer.screenshot.c_str());
  if (!o.audioOut.empty() && wrote) std::printf("sound: %s\n", o.audioOut.c_str());
  if (!ran) std::fprintf(stderr, "ostrel: %s\n", error.c_str());
  if (!succeeded && !o.audioOut.empty())
    std::fprintf(stderr, "ostrel: --audio-out %s: not written, the run failed\n", o.audioOut.c_str());
  if (succeeded && !wrote) std::fprintf(stderr, "ostrel: %s\n", audioError.c_str());
  std::string logError;
  const bool logged = log->close(&logError);
  log.reset();
  if (!logged) std::fprintf(stderr, "ostrel: %s\n", logError.c_str());
  return succeeded && wrote && logged ? 0 : 1;
}

}  // namespace Engine
