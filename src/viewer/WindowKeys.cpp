/*
 * Merges keyboard events and gamepad bindings into one held state per key for Input. event()
 * records keyboard changes as they arrive, and frame() asks the pad and sets the keys again; both
 * report a key down while either source holds it, unless typing is on.
 */
#include "viewer/WindowKeys.h"

#include <GLFW/glfw3.h>

#include <vector>

namespace Engine {

namespace {

struct KeyMapping {
  int glfw;
  Key key;
};

// Indexed by GLFW key code.
const std::array<Key, GLFW_KEY_LAST + 1>& keyTable() {
  static const std::array<Key, GLFW_KEY_LAST + 1> table = [] {
    std::vector<KeyMapping> m;
    // These loops need Key's letters, digits and function keys in the same unbroken order as
    // GLFW's: i = 2 pairs GLFW_KEY_C with the value two after Key::A.
    for (int i = 0; i < 26; ++i)
      m.push_back({GLFW_KEY_A + i, static_cast<Key>(static_cast<int>(Key::A) + i)});
    for (int i = 0; i < 10; ++i)
      m.push_back({GLFW_KEY_0 + i, static_cast<Key>(static_cast<int>(Key::Alpha0) + i)});
    for (int i = 0; i < 12; ++i)
      m.push_back({GLFW_KEY_F1 + i, static_cast<Key>(static_cast<int>(Key::F1) + i)});
    m.insert(m.end(), {{GLFW_KEY_SPACE, Key::Space},
                       {GLFW_KEY_ENTER, Key::Enter},
                       {GLFW_KEY_ESCAPE, Key::Escape},
                       {GLFW_KEY_TAB, Key::Tab},
                       {GLFW_KEY_BACKSPACE, Key::Backspace},
                       {GLFW_KEY_INSERT, Key::Insert},
                       {GLFW_KEY_DELETE, Key::Delete},
                       {GLFW_KEY_LEFT_SHIFT, Key::LeftShift},
                       {GLFW_KEY_RIGHT_SHIFT, Key::RightShift},
                       {GLFW_KEY_LEFT_CONTROL, Key::LeftControl},
                       {GLFW_KEY_RIGHT_CONTROL, Key::RightControl},
                       {GLFW_KEY_LEFT_ALT, Key::LeftAlt},
                       {GLFW_KEY_RIGHT_ALT, Key::RightAlt},
                       {GLFW_KEY_UP, Key::UpArrow},
                       {GLFW_KEY_DOWN, Key::DownArrow},
                       {GLFW_KEY_LEFT, Key::LeftArrow},
                       {GLFW_KEY_RIGHT, Key::RightArrow}});
    std::array<Key, GLFW_KEY_LAST + 1> t{};
    t.fill(Key::None);
    for (const KeyMapping& k : m) t[static_cast<size_t>(k.glfw)] = k.key;
    return t;
  }();
  return table;
}

}  // namespace

Key keyOfGlfw(int glfwKey) {
  // GLFW reports an unknown key as -1, which must not index the table.
  return glfwKey >= 0 && glfwKey <= GLFW_KEY_LAST ? keyTable()[static_cast<size_t>(glfwKey)] : Key::None;
}

void WindowKeys::event(Input& in, int glfwKey, int action, bool typing) {
  const Key k = keyOfGlfw(glfwKey);
  // A repeat is not GLFW_PRESS, so below it would count as a release.
  if (k == Key::None || action == GLFW_REPEAT) return;
  const size_t i = static_cast<size_t>(k);
  // Recorded even while typing, so a key still held afterwards goes down at the next frame().
  keyboard_[i] = action == GLFW_PRESS;
  in.keyEvent(k, !typing && (keyboard_[i] || pad_[i]));
}

void WindowKeys::frame(Input& in, const std::function<bool(Key)>& padHolds, bool typing) {
  for (size_t i = 1; i < N; ++i) {
    const Key k = static_cast<Key>(i);
    // Kept for event(), where releasing the keyboard key leaves it down while the pad holds it; an
    // empty padHolds clears this.
    pad_[i] = padHolds && padHolds(k);
    in.setKey(k, !typing && (keyboard_[i] || pad_[i]));
  }
}

}  // namespace Engine
