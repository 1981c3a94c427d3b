// Surface images: the textures made in code carry the road's markings where the scene maps
// them, and image files come in through stb_image or are refused with their name.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>

#include "platform/render/Texture.h"

namespace {

using Engine::Bitmap;
using Engine::MakeTexture;

const uint8_t* px(const Bitmap& img, float u, float v) {
  const int x = std::min(img.width - 1, static_cast<int>(u * static_cast<float>(img.width)));
  const int y = std::min(img.height - 1, static_cast<int>(v * static_cast<float>(img.height)));
  return &img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4];
}
bool white(const uint8_t* p) { return p[0] > 190 && p[1] > 190 && p[2] > 190; }
bool dark(const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; }

TEST(Texture, RoadCarriesEdgeLinesAndADashedCentreLine) {
  const Bitmap road = MakeTexture("road");
  ASSERT_FALSE(road.empty());
  const struct {
    float u, v;
    bool line;
  } cases[] = {{0.03f, 0.5f, true},  {0.97f, 0.9f, true},  {0.5f, 0.1f, true},   {0.5f, 0.6f, false},
               {0.25f, 0.1f, false}, {0.75f, 0.5f, false}, {0.005f, 0.5f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
    EXPECT_EQ(white(px(road, c.u, c.v)), c.line);
    EXPECT_EQ(dark(px(road, c.u, c.v)), !c.line);
  }
  // The same pixels on every run: screenshots and looks do not change from start to start.
  EXPECT_EQ(MakeTexture("road").rgba, road.rgba);
  for (const char* name : {"asphalt", "grass", "soil", "barrier"})
    EXPECT_FALSE(MakeTexture(name).empty()) << name;
  EXPECT_TRUE(MakeTexture("no such texture").empty());
}

TEST(Texture, ImageFilesLoadOrAreRefusedWithTheirName) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string png = (dir / "ostrel_texture_test.png").string();
  const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  ASSERT_TRUE(stbi_write_png(png.c_str(), 2, 2, 3, rgb, 2 * 3));
  const Bitmap img = Engine::TextureBitmap(png);
  ASSERT_EQ(img.width, 2);
  ASSERT_EQ(img.height, 2);
  EXPECT_EQ(img.rgba[0], 255);  // red, opaque
  EXPECT_EQ(img.rgba[3], 255);
  EXPECT_EQ(img.rgba[4 + 1], 255);  // then green
  EXPECT_EQ(img.rgba[8 + 2], 255);  // blue on the second row

  const std::string junk = (dir / "ostrel_texture_junk.png").string();
  std::ofstream(junk) << "not a picture";
  for (const std::string& bad :
       {junk, std::string("/nonexistent/ground.png"), std::string("nothing-by-this-name")}) {
    try {
      Engine::TextureBitmap(bad);
      ADD_FAILURE() << bad << " loaded";
    } catch (const Engine::TextureError& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

}  // namespace
