// The viewer's GPU mesh and texture caches, drawn in this process under a virtual X screen (the test runs
// itself again under xvfb-run when there is no display). Skipped where Xvfb is not installed.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/World.h"
#include "platform/render/MeshRenderer.h"
#include "viewer/GlUtil.h"
#include "viewer/TextureCache.h"
#include "viewer/Viewer.h"

using namespace Engine;

namespace {

bool haveXvfb() {
  return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") == 0;
}

// Runs this one test again in a process of its own under a virtual screen; its result is this
// one's. Mesa's GL driver leaks a few bytes at exit: a sanitizer build must not fail on that.
void runUnderXvfb() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s \"-screen 0 1280x720x24\" '" + self +
                          "' --gtest_filter=" + filter;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "rerun under Xvfb: " << cmd;
}

// A 1.5 x 2 m red quad in the z = 0 plane from x to x + 1.5, its own mesh of four vertices.
MeshRenderer& quad(World& world, float x) {
  MeshRenderer& r = world.createObject("quad").addComponent<MeshRenderer>();
  r.setMesh({{x, -1, 0}, {x + 1.5f, -1, 0}, {x + 1.5f, 1, 0}, {x, 1, 0}}, {0, 1, 2, 0, 2, 3});
  r.color = {0.9f, 0.1f, 0.1f, 1};
  r.castShadows = false;
  return r;
}

}  // namespace

TEST(ViewerMeshCache, AnObjectMadeWhereADestroyedOneLivedShowsItsOwnMesh) {
  if (!displayAvailable()) {
    if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
    runUnderXvfb();
    return;
  }
  // Scene 0 holds a quad on the left, scene 1 one on the right with as many vertices and the
  // same mesh version; they are loaded in turn, ending on the right. A scene load frees the old
  // objects and builds the new ones at once, so the allocator tends to give each new quad the
  // memory of the one before.
  World world;
  const void* previous = nullptr;
  bool reused = false;  // the last quad took the memory of the one before
  auto scene = [&](float x) {
    return [&, x](World& w) {
      GameObject& cam = w.createObject("camera");
      cam.addComponent<Camera>();
      cam.transform().setPosition({0, 0, -5});
      MeshRenderer& q = quad(w, x);
      reused = &q == previous;
      previous = &q;
    };
  };
  world.registerScene(0, "left", scene(-2.0f));
  world.registerScene(1, "right", scene(0.5f));
  world.loadScene(0);
  int frame = 0;
  const std::string png = (std::filesystem::temp_directory_path() / "ostrel_mesh_cache_test.png").string();
  std::filesystem::remove(png);
  ViewerOptions o;
  o.width = 320;
  o.height = 240;
  o.frames = 42;
  o.frameTime = 0.02f;
  o.showFps = false;
  o.screenshot = png;
  Viewer viewer(o);
  std::string error;
  ASSERT_TRUE(viewer.open(&error)) << error;
  viewer.beforeFrame = [&](World& w) {
    ++frame;
    if (frame >= 2 && frame < 40) w.loadScene(frame % 2);  // the right one last
  };
  ASSERT_TRUE(viewer.run(world, &error)) << error;
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  std::filesystem::remove(png);
  ASSERT_TRUE(px);
  auto red = [&](int x, int y) {
    const unsigned char* p =
        px + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    return p[0] > 120 && p[1] < 80 && p[2] < 80;
  };
  // World x grows to the right of the picture: the new quad right of the middle, none left of it.
  EXPECT_TRUE(red(w / 2 + w / 8, h / 2)) << "the new quad is missing (memory reused: " << reused << ")";
  EXPECT_FALSE(red(w / 2 - w / 8, h / 2))
      << "the destroyed quad is still drawn (memory reused: " << reused << ")";
  stbi_image_free(px);
}

TEST(ViewerTextureCache, SurfacesBlendBetweenMipLevels) {
  if (!displayAvailable()) {
    if (!haveXvfb()) GTEST_SKIP() << "xvfb-run/Xvfb not installed: no virtual screen to render on";
    runUnderXvfb();
    return;
  }
  // One mip level per pixel steps the road's markings into grey bands ahead.
  ViewerOptions o;
  o.width = 64;
  o.height = 64;
  Viewer viewer(o);  // for its GL context
  std::string error;
  ASSERT_TRUE(viewer.open(&error)) << error;
  Log log;
  TextureCache textures;
  const GLuint road = textures.get("road", log);
  ASSERT_NE(road, 0u);
  glBindTexture(GL_TEXTURE_2D, road);
  GLint minFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
  // Anisotropic as far as the GL goes up to 16, except on a software rasterizer, where it more
  // than doubles a frame's cost.
  if (GLEW_EXT_texture_filter_anisotropic) {
    GLfloat most = 1, given = 0;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &given);
    EXPECT_EQ(given, softwareGl() ? 1.0f : std::min(most, 16.0f));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}
