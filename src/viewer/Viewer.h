// The window that shows a world: GLFW + OpenGL 3.3 core, lit meshes from the render data, the
// live camera, the UI canvases drawn with ImGui, keyboard and mouse into the world's Input. Each
// rendered frame runs one world frame of the real time passed (the world keeps physics at its
// fixed step whatever the frame rate).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Gamepad.h"

namespace Engine {

class World;

struct ViewerOptions {
  int width = 1280;
  int height = 720;
  long frames = 0;         // stop after this many frames; 0 runs until the window closes
  std::string screenshot;  // PNG of the last frame, written when the run ends
  float frameTime = 0;     // seconds per frame; 0 follows the real clock
  std::string title = "Ostrel";
  bool showFps = true;
  // Objects with colliders but no MeshRenderer show their collider shapes.
  bool drawColliders = true;
  // Every collider in plain layer colours instead of the models; F3 switches it during the run.
  bool debugView = false;
  // What the buttons of the first connected gamepad press; its sticks and triggers always drive
  // "Vertical", "Horizontal" and "Mouse X".
  std::vector<PadBinding> gamepad;
  bool shadows = true;  // the sun's shadows
  // Samples per pixel (1: none). 0 chooses: 4 on a graphics card, 1 on a software rasterizer
  // (llvmpipe has only 4 samples, so any count above 1 costs 4; with them its frame takes about
  // 1.5x in the race and 2.2x in the bicycle level, the resolve alone ~5 ms at 1280 x 720).
  int antialiasing = 0;
};

struct ViewerStats {
  long frames = 0;
  double seconds = 0;  // real time from the first frame to the last
  int samples = 1;     // multisampling in effect (1: none)
  double fps() const { return seconds > 0 ? static_cast<double>(frames) / seconds : 0; }
};

class Viewer {
 public:
  explicit Viewer(ViewerOptions options);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Opens the window and GL context; false with `error` when there is no display or no GL 3.3.
  bool open(std::string* error);
  // Runs frames until the window closes, the frame count is reached or a stop is requested;
  // false with `error` when the screenshot cannot be written.
  bool run(World& world, std::string* error);
  const ViewerStats& stats() const;

  // Called before each world frame, after the keys are read (e.g. to switch the followed rider).
  std::function<void(World&)> beforeFrame;
  // Asked before each frame: true makes that frame the last, as if the frame count was reached
  // (its screenshot is taken), e.g. once the program was asked to stop by a signal.
  std::function<bool()> stopRequested;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when a display is there to open windows on (DISPLAY or WAYLAND_DISPLAY set).
bool displayAvailable();

}  // namespace Engine
