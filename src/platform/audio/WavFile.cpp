/*
 * Records the world's sound to a 16-bit WAV file and reads such files back. Each update() syncs a
 * loopback scene to the frame, renders that frame's share of samples and hands them to write(),
 * which gathers them in memory. Nothing reaches the disk until close() builds the whole file from
 * them; after that, update() and write() do nothing. readWav() works alone, turning 16-bit PCM
 * into floats.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/OpenALScene.h"
#include "platform/core/Files.h"

namespace Engine {

std::unique_ptr<OpenALScene> openLoopback(int rate, std::string* why);

namespace {
void put16(std::string& f, uint16_t v) {
  f.push_back(static_cast<char>(v & 0xff));
  f.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& f, uint32_t v) {
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
uint32_t get32(const unsigned char* p) {
  // The top byte is cast first because a value of 128 or more, shifted by 24 as a signed int,
  // would not fit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

std::unique_ptr<WavFileOutput> WavFileOutput::create(const std::string& path, std::string* error, int rate) {
  // Checked now, so a bad path fails before the run rather than after it; an existing file is
  // not touched until close().
  try {
    checkWritableTarget(path);
  } catch (const FileError& e) {
    if (error) *error = path + ": cannot create the WAV file (" + e.reason() + ")";
    return nullptr;
  }
  std::string why;
  auto scene = openLoopback(rate, &why);
  if (!scene) {
    if (error) *error = path + ": cannot render the sound (" + why + ")";
    return nullptr;
  }
  std::unique_ptr<WavFileOutput> out(new WavFileOutput(path, rate));
  out->scene_ = std::move(scene);
  return out;
}

WavFileOutput::WavFileOutput(std::string path, int rate) : path_(std::move(path)), rate_(rate) {}

// A run that never reaches close() (it failed or was abandoned) leaves any old file as it was.
WavFileOutput::~WavFileOutput() = default;

void WavFileOutput::update(const AudioFrame& frame) {
  if (closed_ || !scene_) return;
  scene_->sync(frame);
  // The fraction of a sample left over goes to the next frame, so the sound keeps pace with frame
  // time. At 44100 Hz, frames of 0.016 s want 705.6 samples: the first renders 705 and carries
  // 0.6, the next reaches 706.2 and renders 706.
  const double exact = frame.seconds * rate_ + carry_;
  const size_t n = static_cast<size_t>(exact);
  carry_ = exact - static_cast<double>(n);
  if (n == 0) return;
  rendered_.resize(n * kChannels);
  scene_->render(rendered_.data(), static_cast<int>(n));
  write(rendered_.data(), rendered_.size());
}

// Passed on even after close(), since the scene keys its voices by source pointer.
void WavFileOutput::forget(const AudioSource* source) {
  if (scene_) scene_->forget(source);
}

void WavFileOutput::write(const float* s, size_t n) {
  if (closed_) return;
  pcm_.reserve(pcm_.size() + n);
  for (size_t i = 0; i < n; ++i) {
    // Counted on the raw sample, before the clamp below flattens it.
    clipped_ += std::fabs(s[i]) > kClipLevel;
    pcm_.push_back(static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0f, 1.0f) * kHeadroom * 32767.0f)));
  }
}

bool WavFileOutput::close(std::string* error) {
  if (closed_) return true;
  closed_ = true;
  // The RIFF size field must hold 36 plus two bytes per sample in 32 bits, which allows 2147483629
  // samples.
  if (pcm_.size() > (0xffffffffu - 36) / 2) {
    if (error) *error = path_ + ": the sound is too long for a WAV file (over 4 GB)";
    return false;
  }
  const uint32_t bytes = static_cast<uint32_t>(pcm_.size() * 2);
  std::string f;
  f.reserve(44 + bytes);
  f.append("RIFF", 4);
  // Counts what follows this field: 4 bytes of WAVE, 24 of format chunk, 8 of data header, then
  // the samples.
  put32(f, 36 + bytes);
  f.append("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, kChannels);
  put32(f, static_cast<uint32_t>(rate_));
  put32(f, static_cast<uint32_t>(rate_) * 2 * kChannels);
  put16(f, 2 * kChannels);
  put16(f, 16);
  f.append("data", 4);
  put32(f, bytes);
  for (int16_t v : pcm_) put16(f, static_cast<uint16_t>(v));
  try {
    writeFileAtomic(path_, f);
  } catch (const FileError& e) {
    if (error) *error = path_ + ": writing the WAV file failed (" + e.reason() + ")";
    return false;
  }
  return true;
}

// Walks the chunks up to the first data chunk, skipping unknown ones. Failures return before `out`
// is touched; `right` stays empty for mono, and channels past the second are dropped.
bool readWav(const std::string& path, WavData& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::ifstream f(path, std::ios::binary);
  if (!f) return fail("cannot open the file");
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4))
    return fail("not a RIFF/WAVE file");
  int channels = 0, bits = 0, rate = 0;
  for (size_t at = 12; at + 8 <= d.size();) {
    const uint32_t size = get32(&d[at + 4]);
    const size_t body = at + 8;
    if (body + size > d.size()) return fail("chunk runs past the end of the file");
    if (!std::memcmp(&d[at], "fmt ", 4)) {
      if (size < 16) return fail("format chunk too short");
      if (get16(&d[body]) != 1) return fail("not PCM");
      channels = get16(&d[body + 2]);
      rate = static_cast<int>(get32(&d[body + 4]));
      bits = get16(&d[body + 14]);
    } else if (!std::memcmp(&d[at], "data", 4)) {
      // bits is still 0 if no format chunk came first, so that order is refused here too.
      if (bits != 16 || channels < 1)
        return fail("only 16-bit PCM is read (format chunk missing or different)");
      out.sampleRate = rate;
      out.channels = channels;
      out.samples.clear();
      out.right.clear();
      const size_t frame = 2u * static_cast<size_t>(channels);
      // An incomplete last frame is left out: 10 bytes of stereo give two frames.
      for (size_t i = body; i + frame <= body + size; i += frame) {
        out.samples.push_back(static_cast<int16_t>(get16(&d[i])) / 32768.0f);
        if (channels > 1) out.right.push_back(static_cast<int16_t>(get16(&d[i + 2])) / 32768.0f);
      }
      return true;
    }
    // Chunks start at even offsets: a 5-byte body at 20 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  return fail("no data chunk");
}

}  // namespace Engine
