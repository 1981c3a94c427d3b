// The options every windowed command shares (--frames, --screenshot, --frame-time, --audio-out,
// --mute, --log), and the start of sound for a run.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "viewer/Viewer.h"

namespace Engine {

class World;

struct ViewCommandOptions {
  ViewerOptions viewer;
  std::string audioOut;  // WAV file of the run's sound
  bool mute = false;     // no sound card even when one opens
  std::string logFile;   // every log line of the run; the terminal folds repeats
};

void addViewerOptions(CLI::App& cmd, ViewCommandOptions& o);

// Sends the world's sound to the WAV file when asked, else to the sound card when one opens
// (unless muted), else to the null device. False with `error` for a WAV path that cannot be made.
bool startAudio(World& world, const ViewCommandOptions& o, bool soundCard, std::string* error);
// Writes the WAV file if there is one; false with `error` when that fails.
bool finishAudio(World& world, std::string* error);

// Opens the viewer and runs the world in it; prints the frame rate. Returns the exit code. The
// screenshot and WAV targets are checked before anything starts (a bad one fails at once and
// touches no file); the WAV is written only when the run succeeded, else an older one stays.
// SIGINT, SIGTERM or SIGHUP during the run end it after the next frame as its frame count
// would: the screenshot and the WAV are written and the exit code is that of a normal end.
int runInViewer(World& world, const ViewCommandOptions& o,
                const std::function<void(World&)>& beforeFrame = {});

}  // namespace Engine
