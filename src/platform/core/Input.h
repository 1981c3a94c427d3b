// Keyboard state and named axes of one world. The viewer feeds keys from the window; tests and
// headless runs feed them from a script. Axes built from keys move towards their target at
// `sensitivity` per second and fall back at `gravity`, snapping through zero on reversal.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class Key : int {
  None = 0,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  Space,
  Enter,
  Escape,
  Tab,
  Backspace,
  Insert,
  Delete,
  LeftShift,
  RightShift,
  LeftControl,
  RightControl,
  LeftAlt,
  RightAlt,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Count
};

struct AxisBinding {
  std::string name;
  Key positive = Key::None, negative = Key::None;
  Key altPositive = Key::None, altNegative = Key::None;
  float sensitivity = 3.0f;  // units per second towards the pressed direction
  float gravity = 3.0f;      // units per second back to zero
  bool snap = true;          // jump to zero when the opposite key is pressed
};

class Input {
 public:
  Input();

  // Held in this frame; a key tapped (pressed and released) between two frames counts as
  // held for the one frame, so a quick tap is never lost.
  bool getKey(Key k) const { return held_[index(k)] || tap_[index(k)]; }
  // Went down since the last frame (once or more often).
  bool getKeyDown(Key k) const { return down_[index(k)]; }
  // Went up since the last frame (once or more often).
  bool getKeyUp(Key k) const { return up_[index(k)]; }
  // How many times the key went down since the world began: once per frame it went down in,
  // and every press a key-event source reported (keyEvent), however many came between two
  // frames. A reader that runs less often than once a frame (in fixed steps, on decisions), or
  // acts on every press, compares it with the count it last saw, so a press in a frame it did
  // not run in is not lost and one it saw is not taken twice.
  long pressCount(Key k) const { return presses_[index(k)]; }
  // Smoothed value of a named axis; 0 for an unknown name.
  float getAxis(std::string_view name) const;
  // The axis from its keys alone, -1, 0 or 1 (or the set value of a direct axis).
  float getAxisRaw(std::string_view name) const;

  // --- sources (viewer, scripts) ---
  // The key's state as the source sees it now (a script, a polled pad): what it is at the next
  // frame counts, and at most one press per frame.
  void setKey(Key k, bool down) {
    const size_t i = index(k);
    if (down && !next_[i]) pressed_[i] = true;
    next_[i] = down;
  }
  // One press or release as it happened (a window's key callback): every press is counted,
  // also one let go and pressed again before the next frame.
  void keyEvent(Key k, bool down) {
    const size_t i = index(k);
    if (down && !next_[i]) ++pressEvents_[i];
    if (!down && next_[i]) releaseEvent_[i] = true;
    setKey(k, down);
  }
  void releaseAll() {
    for (size_t i = 0; i < N; ++i) setKey(static_cast<Key>(i), false);
  }
  // Overrides an axis with a value (scripted input, pointer motion) until cleared.
  void setAxis(std::string_view name, float value);
  void clearAxis(std::string_view name);
  void addBinding(AxisBinding b) { axes_.push_back({std::move(b), 0.0f, false, 0.0f}); }

  // Called by the world at the start of each frame: latches the keys and moves the axes.
  void beginFrame(float unscaledDt);

 private:
  static size_t index(Key k) { return static_cast<size_t>(k); }
  struct Axis {
    AxisBinding binding;
    float value;
    bool overridden;
    float overrideValue;
  };
  const Axis* find(std::string_view name) const;
  Axis* find(std::string_view name);
  float raw(const Axis& a) const;

  static constexpr size_t N = static_cast<size_t>(Key::Count);
  std::array<bool, N> held_{}, next_{};
  std::array<bool, N> pressed_{};              // went down at some point since the last frame
  std::array<long, N> pressEvents_{};          // presses reported as events since the last frame
  std::array<bool, N> releaseEvent_{};         // a release reported as an event since then
  std::array<bool, N> down_{}, up_{}, tap_{};  // this frame's edges, and taps (down and up again)
  std::array<long, N> presses_{};              // presses, per key
  std::vector<Axis> axes_;
};

}  // namespace Engine
