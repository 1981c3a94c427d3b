#include "platform/agents/Safetensors.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

namespace Engine::Agents {

namespace {

uint64_t readU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void appendU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

float readF32(const uint8_t* p) {
  uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return std::bit_cast<float>(u);
}

// The number of values of a shape, or -1 when a dimension is negative or the count overflows.
int64_t elementCount(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (int64_t d : shape) {
    if (d < 0) return -1;
    if (d != 0 && n > (int64_t(1) << 40) / d) return -1;
    n *= d;
  }
  return n;
}

struct Entry {
  std::string name;
  std::vector<int64_t> shape;
  uint64_t begin = 0, end = 0;
};

Entry parseEntry(const std::string& name, const nlohmann::json& j, const std::string& file) {
  auto fail = [&](const std::string& what) { throw PolicyFileError(file, "tensor '" + name + "' " + what); };
  if (!j.is_object()) fail("is not described by a JSON object");
  auto dtype = j.find("dtype");
  if (dtype == j.end() || !dtype->is_string()) fail("has no dtype");
  if (dtype->get<std::string>() != "F32")
    fail("has dtype " + dtype->get<std::string>() + "; only F32 (little-endian float32) is supported");
  Entry e{name, {}, 0, 0};
  auto shape = j.find("shape");
  if (shape == j.end() || !shape->is_array()) fail("has no shape array");
  for (const auto& d : *shape) {
    if (!d.is_number_integer() || d.get<int64_t>() < 0)
      fail("has a shape that is not a list of sizes: " + shape->dump());
    e.shape.push_back(d.get<int64_t>());
  }
  auto offsets = j.find("data_offsets");
  if (offsets == j.end() || !offsets->is_array() || offsets->size() != 2 ||
      !(*offsets)[0].is_number_unsigned() || !(*offsets)[1].is_number_unsigned())
    fail("has no data_offsets pair [begin, end]");
  e.begin = (*offsets)[0].get<uint64_t>();
  e.end = (*offsets)[1].get<uint64_t>();
  if (e.end < e.begin)
    fail("has data_offsets [" + std::to_string(e.begin) + ", " + std::to_string(e.end) +
         "] that end before they begin");
  const int64_t count = elementCount(e.shape);
  if (count < 0) fail("has an implausible shape " + shapeText(e.shape));
  if (e.end - e.begin != static_cast<uint64_t>(count) * 4)
    fail("has data_offsets [" + std::to_string(e.begin) + ", " + std::to_string(e.end) + "] holding " +
         std::to_string(e.end - e.begin) + " bytes, but shape " + shapeText(e.shape) + " needs " +
         std::to_string(count * 4));
  return e;
}

}  // namespace

const Tensor* SafetensorsFile::find(std::string_view name) const {
  for (const auto& [n, t] : tensors)
    if (n == name) return &t;
  return nullptr;
}

void SafetensorsFile::add(std::string name, std::vector<int64_t> shape, std::vector<float> data) {
  tensors.emplace_back(std::move(name), Tensor{std::move(shape), std::move(data)});
}

SafetensorsFile parseSafetensors(std::span<const uint8_t> bytes, const std::string& name) {
  if (bytes.size() < 8)
    throw PolicyFileError(name, "is truncated: " + std::to_string(bytes.size()) +
                                    " bytes, too short for the 8-byte header length");
  const uint64_t headerLength = readU64(bytes.data());
  const uint64_t available = bytes.size() - 8;
  if (headerLength > available)
    throw PolicyFileError(name, "is truncated or not a safetensors file: the header length " +
                                    std::to_string(headerLength) + " runs past the end of the file (" +
                                    std::to_string(bytes.size()) + " bytes)");
  if (headerLength > kMaxSafetensorsHeader)
    throw PolicyFileError(name, "has a header of " + std::to_string(headerLength) + " bytes, over the " +
                                    std::to_string(kMaxSafetensorsHeader) + "-byte limit");
  const char* headerBegin = reinterpret_cast<const char*>(bytes.data() + 8);
  if (headerLength == 0 || headerBegin[0] != '{')
    throw PolicyFileError(name, "has a bad header: it does not start with a JSON object");
  nlohmann::json header;
  try {
    header = nlohmann::json::parse(headerBegin, headerBegin + headerLength);
  } catch (const nlohmann::json::exception& e) {
    throw PolicyFileError(name, std::string("has a bad header: not valid JSON (") + e.what() + ")");
  }
  if (!header.is_object()) throw PolicyFileError(name, "has a bad header: not a JSON object");

  SafetensorsFile file;
  std::vector<Entry> entries;
  for (auto it = header.begin(); it != header.end(); ++it) {
    if (it.key() == "__metadata__") {
      if (!it.value().is_object())
        throw PolicyFileError(name, "has a __metadata__ block that is not a JSON object");
      for (auto m = it.value().begin(); m != it.value().end(); ++m) {
        if (!m.value().is_string())
          throw PolicyFileError(name, "has __metadata__ value '" + m.key() + "' that is not a string");
        file.metadata[m.key()] = m.value().get<std::string>();
      }
      continue;
    }
    entries.push_back(parseEntry(it.key(), it.value(), name));
  }

  const uint64_t dataSize = available - headerLength;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.end > dataSize)
      throw PolicyFileError(name, "is truncated: tensor '" + e.name + "' needs data up to byte " +
                                      std::to_string(e.end) + " but the data section has " +
                                      std::to_string(dataSize) + " bytes");
    if (i > 0 && e.begin < entries[i - 1].end && e.end > e.begin)
      throw PolicyFileError(
          name, "has tensors '" + entries[i - 1].name + "' and '" + e.name + "' whose data_offsets overlap");
  }
  const uint8_t* data = bytes.data() + 8 + headerLength;
  for (const Entry& e : entries) {
    Tensor t{e.shape, {}};
    const size_t n = (e.end - e.begin) / 4;
    t.data.resize(n);
    for (size_t i = 0; i < n; ++i) t.data[i] = readF32(data + e.begin + 4 * i);
    file.tensors.emplace_back(e.name, std::move(t));
  }
  return file;
}

SafetensorsFile readSafetensors(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PolicyFileError(path, std::string("cannot be opened: ") + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PolicyFileError(path, "cannot be read");
  return parseSafetensors(bytes, path);
}

std::vector<uint8_t> serializeSafetensors(const SafetensorsFile& file) {
  nlohmann::json header = nlohmann::json::object();
  uint64_t offset = 0;
  for (const auto& [name, t] : file.tensors) {
    if (name == "__metadata__") throw std::invalid_argument("a tensor may not be named __metadata__");
    const int64_t count = elementCount(t.shape);
    if (count < 0 || static_cast<size_t>(count) != t.data.size())
      throw std::invalid_argument("tensor '" + name + "' has " + std::to_string(t.data.size()) +
                                  " values for shape " + shapeText(t.shape));
    const uint64_t end = offset + t.data.size() * 4;
    header[name] = {{"dtype", "F32"}, {"shape", t.shape}, {"data_offsets", {offset, end}}};
    offset = end;
  }
  nlohmann::json meta = nlohmann::json::object();
  for (const auto& [k, v] : file.metadata) meta[k] = v;
  header["__metadata__"] = meta;
  std::string text = header.dump();
  // Pad with spaces so the data starts 8-byte aligned, as the reference writer does.
  while ((text.size() + 8) % 8 != 0) text.push_back(' ');

  std::vector<uint8_t> out;
  out.reserve(8 + text.size() + offset);
  appendU64(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
  for (const auto& [name, t] : file.tensors)
    for (float f : t.data) {
      const uint32_t u = std::bit_cast<uint32_t>(f);
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
  return out;
}

void writeSafetensors(const std::string& path, const SafetensorsFile& file) {
  const std::vector<uint8_t> bytes = serializeSafetensors(file);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw PolicyFileError(path, std::string("cannot be written: ") + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      throw PolicyFileError(path, "cannot be written: the write failed");
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(tmp.c_str());
    throw PolicyFileError(path, "cannot be written: " + why);
  }
}

std::string shapeText(const std::vector<int64_t>& shape) {
  std::string s = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(shape[i]);
  }
  return s + "]";
}

}  // namespace Engine::Agents
