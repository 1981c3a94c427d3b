// The keyboard of the window, from its key events, joined with the gamepad's buttons read once
// a frame. Events are kept one by one, so a press released again before the next frame still
// reaches the world's Input and its press count, however many come between two frames.
#pragma once

#include <array>
#include <functional>

#include "platform/core/Input.h"

namespace Engine {

// The engine key of a GLFW key code; Key::None for keys the engine has no name for.
Key keyOfGlfw(int glfwKey);

class WindowKeys {
 public:
  // One key event of the window (GLFW_PRESS, GLFW_REPEAT or GLFW_RELEASE). `typing`: a text
  // field has the keyboard, so a press is not the world's.
  void event(Input& in, int glfwKey, int action, bool typing);
  // Once a frame, before the world's frame: the pad's buttons (`padHolds`, may be empty) join
  // the keys held on the keyboard.
  void frame(Input& in, const std::function<bool(Key)>& padHolds, bool typing);

 private:
  static constexpr size_t N = static_cast<size_t>(Key::Count);
  std::array<bool, N> keyboard_{}, pad_{};  // held on the keyboard (by events), on the pad
};

}  // namespace Engine
