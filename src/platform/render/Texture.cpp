/*
 * Supplies RGBA bitmaps by name, either computed from noise or read from an image file.
 * TextureBitmap asks MakeTexture first and turns to LoadBitmap when that returns an empty bitmap
 * and the name has an image extension. The built-in patterns are colour functions that fill runs
 * once per pixel, built on hash, noise and fractal. They depend only on pixel position and fixed
 * seeds, so a name gives the same picture on each call.
 */
#include "platform/render/Texture.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace Engine {

namespace {

// Seamless value noise on a period x period lattice, in [0, 1].
float hash(int x, int y, unsigned seed) {
  // Unsigned arithmetic is needed here because the products are meant to wrap. The low 16 bits of
  // the result, divided by 65535, give a value that can reach both 0 and 1.
  unsigned h =
      static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

float noise(float x, float y, int period, unsigned seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  auto at = [&](int i, int j) {
    // Wraps lattice points into 0 .. period - 1, negatives included: with period 8, -1 becomes 7
    // and 8 becomes 0. This makes opposite edges of the image meet.
    return hash(((i % period) + period) % period, ((j % period) + period) % period, seed);
  };
  // Eases the blend so its slope is zero at lattice points and no creases show there; a fraction
  // of 0.25 becomes 0.15625.
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}

// Octaves of noise over an image of size w x h whose lattice repeats `cells` times across.
float fractal(int px, int py, int w, int h, int cells, int octaves, unsigned seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave doubles the lattice and halves the weight. The image spans exactly c cells, the
    // same number passed as the period, so it tiles even when c does not divide the width.
    const int c = cells << o;
    sum += amp * noise(static_cast<float>(px) * static_cast<float>(c) / static_cast<float>(w),
                       static_cast<float>(py) * static_cast<float>(c) / static_cast<float>(h), c,
                       seed + static_cast<unsigned>(o));
    norm += amp;
    amp *= 0.5f;
  }
  // Dividing by the summed weights (0.875 for three octaves) keeps the result in [0, 1]; octaves
  // must be at least 1 or this is 0 / 0.
  return sum / norm;
}

// Adding 0.5 rounds to the nearest step, so 0.5 gives 128; the clamp keeps the conversion within a
// byte.
uint8_t byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

template <class F>
Bitmap fill(int w, int h, F&& colour) {
  Bitmap img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Not initialised, so the colour function must write all three channels.
      float c[3];
      colour(x, y, c);
      uint8_t* p = &img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      p[0] = byte(c[0]);
      p[1] = byte(c[1]);
      p[2] = byte(c[2]);
      p[3] = 255;
    }
  return img;
}

void asphalt(int x, int y, int w, int h, float* c) {
  const float grain = fractal(x, y, w, h, 8, 4, 11);
  // About 3 in 100 pixels get a lighter speck.
  const float speck = hash(x, y, 5) > 0.97f ? 0.06f : 0.0f;
  const float v = 0.17f + 0.06f * grain + speck;
  c[0] = v;
  c[1] = v;
  c[2] = v * 1.06f;
}

}  // namespace

Bitmap MakeTexture(const std::string& name) {
  if (name == "asphalt") return fill(256, 256, [](int x, int y, float* c) { asphalt(x, y, 256, 256, c); });
  if (name == "road") {
    // 256 across the road, 512 along one repeat (the scene maps a repeat to about 12 m).
    constexpr int w = 256, h = 512;
    return fill(w, h, [](int x, int y, float* c) {
      asphalt(x, y, w, h, c);
      // Measured at pixel centres, which makes the edge lines columns 6 to 9 and 246 to 249,
      // equally far from both sides. The centre line is columns 126 to 129 in rows 0 to 153 only,
      // so repeating the image gives dashes.
      const float u = (static_cast<float>(x) + 0.5f) / w, v = (static_cast<float>(y) + 0.5f) / h;
      const bool edge = (u > 0.022f && u < 0.040f) || (u > 0.960f && u < 0.978f);
      const bool centre = std::fabs(u - 0.5f) < 0.009f && v < 0.3f;
      if (edge || centre) {
        const float worn = 0.86f + 0.1f * fractal(x, y, w, h, 16, 2, 3);
        c[0] = c[1] = c[2] = worn;
      }
    });
  }
  if (name == "grass")
    return fill(256, 256, [](int x, int y, float* c) {
      const float patch = fractal(x, y, 256, 256, 4, 3, 21);
      const float blade = hash(x, y, 9);
      // One factor scales all three channels, so the grass varies in brightness but not in hue.
      const float k = 0.8f + 0.4f * patch + (blade - 0.5f) * 0.12f;
      c[0] = 0.30f * k;
      c[1] = 0.52f * k;
      c[2] = 0.24f * k;
    });
  if (name == "soil")
    return fill(256, 256, [](int x, int y, float* c) {
      const float clod = fractal(x, y, 256, 256, 6, 4, 31);
      const float pebble = fractal(x, y, 256, 256, 32, 1, 41) > 0.78f ? 0.12f : 0.0f;
      const float k = 0.75f + 0.45f * clod + pebble;
      c[0] = 0.50f * k;
      c[1] = 0.36f * k;
      c[2] = 0.22f * k;
    });
  if (name == "barrier")
    return fill(256, 64, [](int x, int, float* c) {
      // Four stripes of 64 pixels, an even number, so red and light still alternate where the
      // image repeats.
      const bool red = (x / 64) % 2 == 0;
      c[0] = red ? 0.78f : 0.93f;
      c[1] = red ? 0.1f : 0.93f;
      c[2] = red ? 0.1f : 0.93f;
    });
  return {};
}

Bitmap LoadBitmap(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw TextureError("image '" + path + "': no such file");
  int w = 0, h = 0, n = 0;
  // The final 4 asks for RGBA whatever the file holds; n receives the file's own channel count and
  // is not needed.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data)
    throw TextureError("image '" + path +
                       "': " + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable"));
  Bitmap img;
  img.width = w;
  img.height = h;
  img.rgba.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(data);
  return img;
}

// Built-in names win over files, and anything that is neither throws, so a misspelt name is
// reported with its text.
Bitmap TextureBitmap(const std::string& name) {
  Bitmap made = MakeTexture(name);
  if (!made.empty()) return made;
  const std::string ext = std::filesystem::path(name).extension().string();
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return LoadBitmap(name);
  throw TextureError("texture '" + name + "': no texture of that name (and not an image file)");
}

}  // namespace Engine
