// Safetensors files, float32 only: an 8-byte little-endian header length N, N bytes of JSON
// header {"name": {"dtype": "F32", "shape": [...], "data_offsets": [begin, end]}, ...,
// "__metadata__": {"key": "text", ...}}, then the raw little-endian data; offsets count from
// the start of the data. Reading checks everything and reports the first problem as a
// PolicyFileError naming the file; nothing partial is ever returned.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine::Agents {

class PolicyFileError : public std::runtime_error {
 public:
  PolicyFileError(std::string path, std::string problem)
      : std::runtime_error("policy file '" + path + "': " + problem),
        path_(std::move(path)),
        problem_(std::move(problem)) {}
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string path_, problem_;
};

struct Tensor {
  std::vector<int64_t> shape;
  std::vector<float> data;  // row-major, product(shape) values
};

struct SafetensorsFile {
  // In data order when read; written in this order.
  std::vector<std::pair<std::string, Tensor>> tensors;
  std::map<std::string, std::string> metadata;

  const Tensor* find(std::string_view name) const;
  void add(std::string name, std::vector<int64_t> shape, std::vector<float> data);
};

// Longest header accepted (the format's own reference limit).
inline constexpr uint64_t kMaxSafetensorsHeader = 100'000'000;

// `name` is only used in messages.
SafetensorsFile parseSafetensors(std::span<const uint8_t> bytes, const std::string& name);
SafetensorsFile readSafetensors(const std::string& path);
// Throws std::invalid_argument when a tensor's data does not match its shape.
std::vector<uint8_t> serializeSafetensors(const SafetensorsFile& file);
// Writes the whole file or nothing (Engine::writeFileAtomic): the old file stays on failure.
void writeSafetensors(const std::string& path, const SafetensorsFile& file);

// A shape as text for error messages: "[63, 128]" (the first dimensions of a long one).
std::string shapeText(const std::vector<int64_t>& shape);
// Text from a file as it may appear in a message: at most `maxBytes` of it, control characters
// replaced, and the full length noted when cut.
std::string excerpt(std::string_view text, size_t maxBytes = 64);

}  // namespace Engine::Agents
