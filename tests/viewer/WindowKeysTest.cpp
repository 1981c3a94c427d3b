// The window's key events into the world's Input, fed as GLFW would call back between frames
// (no display needed).
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "viewer/WindowKeys.h"

using Engine::Input;
using Engine::Key;
using Engine::WindowKeys;

TEST(WindowKeys, EveryTapBetweenTwoFramesIsOnePress) {
  Input in;
  WindowKeys keys;
  keys.frame(in, {}, false);
  for (int i = 0; i < 10; ++i) {
    keys.event(in, GLFW_KEY_F3, GLFW_PRESS, false);
    keys.event(in, GLFW_KEY_F3, GLFW_RELEASE, false);
  }
  // The next frame's poll finds the key up again; the taps are kept all the same.
  keys.frame(in, {}, false);
  in.beginFrame(0.02f);
  EXPECT_EQ(in.pressCount(Key::F3), 10);
  EXPECT_TRUE(in.getKeyDown(Key::F3));
  keys.frame(in, {}, false);
  in.beginFrame(0.02f);
  EXPECT_EQ(in.pressCount(Key::F3), 10);
  EXPECT_FALSE(in.getKeyDown(Key::F3));
  EXPECT_FALSE(in.getKey(Key::F3));
}

TEST(WindowKeys, HeldKeysRepeatsPadAndTyping) {
  Input in;
  WindowKeys keys;
  // Held with repeats: one press, held over the frames.
  keys.event(in, GLFW_KEY_W, GLFW_PRESS, false);
  for (int f = 0; f < 3; ++f) {
    keys.event(in, GLFW_KEY_W, GLFW_REPEAT, false);
    keys.frame(in, {}, false);
    in.beginFrame(0.02f);
    EXPECT_TRUE(in.getKey(Key::W));
  }
  EXPECT_EQ(in.pressCount(Key::W), 1);
  keys.event(in, GLFW_KEY_W, GLFW_RELEASE, false);
  keys.frame(in, {}, false);
  in.beginFrame(0.02f);
  EXPECT_FALSE(in.getKey(Key::W));

  // A pad button holds the key: a keyboard tap of it neither lets it go nor adds a press.
  auto padSpace = [](Key k) { return k == Key::Space; };
  keys.frame(in, padSpace, false);
  in.beginFrame(0.02f);
  keys.event(in, GLFW_KEY_SPACE, GLFW_PRESS, false);
  keys.event(in, GLFW_KEY_SPACE, GLFW_RELEASE, false);
  keys.frame(in, padSpace, false);
  in.beginFrame(0.02f);
  EXPECT_TRUE(in.getKey(Key::Space));
  EXPECT_FALSE(in.getKeyUp(Key::Space));
  EXPECT_EQ(in.pressCount(Key::Space), 1);

  // While a text field has the keyboard the world sees no key; keys it has no name for are left.
  keys.event(in, GLFW_KEY_R, GLFW_PRESS, true);
  keys.event(in, GLFW_KEY_R, GLFW_RELEASE, true);
  keys.event(in, GLFW_KEY_KP_5, GLFW_PRESS, false);
  keys.event(in, GLFW_KEY_UNKNOWN, GLFW_PRESS, false);
  keys.frame(in, {}, true);
  in.beginFrame(0.02f);
  EXPECT_EQ(in.pressCount(Key::R), 0);
  EXPECT_FALSE(in.getKey(Key::Space));
}
