// Images for surfaces: the textures the game makes at start-up (no image files needed) and PNG
// (or JPEG) files read with stb_image. RGBA, 8 bits per channel, rows from the top. No GL here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Engine {

// An image file that cannot be read; the text names the file.
class TextureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4
  bool empty() const { return width == 0 || height == 0; }
};

// Reads an image file (PNG, JPEG, ...) as RGBA; throws TextureError naming the file and why.
Bitmap LoadBitmap(const std::string& path);

// The textures made in code, all seamless when repeated:
//   "road"    the asphalt with its markings across u (0 and 1 the edges: a white edge line
//             near each, a dashed centre line) and along v (one dash and gap per repeat);
//   "asphalt" plain asphalt grain; "grass" green with light and dark patches and blades;
//   "soil"    dry brown earth with pebbles; "barrier" red and white stripes along u.
// Returns an empty image for any other name. The same name gives the same pixels every run.
Bitmap MakeTexture(const std::string& name);

// The texture behind a name: one made in code, else an image file (a path ending in .png,
// .jpg or .jpeg). Throws TextureError for a file that cannot be read or an unknown name.
Bitmap TextureBitmap(const std::string& name);

}  // namespace Engine
