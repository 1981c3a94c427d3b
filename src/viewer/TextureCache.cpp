#include "viewer/TextureCache.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "viewer/GlUtil.h"

namespace Engine {

namespace {
constexpr GLfloat kAnisotropy = 16;  // samples along the longer axis of a pixel's footprint, at most
}  // namespace

TextureCache::~TextureCache() {
  for (auto& [k, t] : textures_)
    if (t) glDeleteTextures(1, &t);
}

GLuint TextureCache::get(const std::string& name, Log& log) {
  if (name.empty()) return 0;
  auto it = textures_.find(name);
  if (it == textures_.end()) {
    GLuint tex = 0;
    try {
      tex = upload(TextureBitmap(name));
    } catch (const TextureError& e) {
      log.error(std::string(e.what()) + "; drawing the surface without it");
    }
    it = textures_.emplace(name, tex).first;
  }
  return it->second;
}

GLuint TextureCache::upload(const Bitmap& img) {
  if (img.empty()) return 0;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               img.rgba.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  // Blended between mip levels too: one level per pixel steps the road's markings into bands
  // ahead (on llvmpipe about 6 % more CPU per frame in the race).
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  // Anisotropic where the GL has it, so the road seen at a glancing angle stays sharp along its
  // length instead of taking the blurred level its width alone asks for. Not on a software GL:
  // llvmpipe offers it, but at any level above 1 it more than doubles the CPU time of a frame
  // (race 2.2x, bicycle level 2.6x), which takes the frame rate below 60 there.
  if (GLEW_EXT_texture_filter_anisotropic && !softwareGl()) {
    GLfloat most = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(most, kAnisotropy));
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

}  // namespace Engine
