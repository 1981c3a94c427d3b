/*
 * Converts between the bytes of a safetensors file and a `SafetensorsFile`, by way of a checked
 * list of header entries. Both readers, from memory and from disk, take the header length, pass it
 * through `checkHeaderLength`, then let `parseHeader` validate every tensor's type, shape and byte
 * range before any tensor data is decoded. `tensorFrom` does no checks of its own and relies on
 * that order. The writer goes the other way: it assigns consecutive offsets while building the
 * header, then emits the values in the same tensor order. Problems with a file surface as
 * `PolicyFileError`, while a tensor that cannot be serialised gives `std::invalid_argument`.
 */
#include "platform/agents/Safetensors.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/Files.h"
#include "platform/core/JsonCheck.h"

namespace Engine::Agents {

namespace {

// Folds the bytes in from the last to the first, so the result does not depend on the host's byte
// order: 01 02 followed by six zero bytes gives 0x0201 = 513. The caller must have 8 readable
// bytes at `p`.
uint64_t readU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void appendU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Assembles the value byte by byte, so `p` needs no alignment; tensor offsets are not required to
// be multiples of four.
float readF32(const uint8_t* p) {
  uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return std::bit_cast<float>(u);
}

// The number of values of a shape, or -1 when a dimension is negative or the count overflows.
int64_t elementCount(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (int64_t d : shape) {
    if (d < 0) return -1;
    // Dividing the limit instead of multiplying first keeps the test itself from overflowing, and
    // `d != 0` guards the division. With n = 2^30 and d = 2048 the quotient is 2^29, so the shape
    // is refused. The cap of 2^40 values also means that callers can multiply the count by 4
    // without overflow. An empty shape is a scalar with count 1, and a zero dimension gives 0.
    if (d != 0 && n > (int64_t(1) << 40) / d) return -1;
    n *= d;
  }
  return n;
}

// One tensor as the header describes it. `begin` and `end` are byte offsets from the start of the
// data section, with `end` exclusive.
struct Entry {
  std::string name;
  std::vector<int64_t> shape;
  uint64_t begin = 0, end = 0;
};

// Turns one header member into an `Entry`, or throws. `fail` always throws, so each check may rely
// on the ones before it, such as dereferencing `dtype` only once it is known to exist.
Entry parseEntry(const std::string& name, const nlohmann::json& j, const std::string& file) {
  auto fail = [&](const std::string& what) {
    throw PolicyFileError(file, "tensor '" + excerpt(name) + "' " + what);
  };
  if (!j.is_object()) fail("is not described by a JSON object");
  auto dtype = j.find("dtype");
  if (dtype == j.end() || !dtype->is_string()) fail("has no dtype");
  if (dtype->get<std::string>() != "F32")
    fail("has dtype " + excerpt(dtype->get<std::string>()) +
         "; only F32 (little-endian float32) is supported");
  Entry e{name, {}, 0, 0};
  auto shape = j.find("shape");
  if (shape == j.end() || !shape->is_array()) fail("has no shape array");
  for (const auto& d : *shape) {
    if (!d.is_number_integer() || d.get<int64_t>() < 0)
      fail("has a shape that is not a list of sizes: entry " + std::to_string(e.shape.size()) +
           " is not a non-negative integer");
    e.shape.push_back(d.get<int64_t>());
  }
  auto offsets = j.find("data_offsets");
  if (offsets == j.end() || !offsets->is_array() || offsets->size() != 2 ||
      !(*offsets)[0].is_number_unsigned() || !(*offsets)[1].is_number_unsigned())
    fail("has no data_offsets pair [begin, end]");
  e.begin = (*offsets)[0].get<uint64_t>();
  e.end = (*offsets)[1].get<uint64_t>();
  // Must come before the size comparison below: the offsets are unsigned, so `end - begin` would
  // wrap round to a huge number.
  if (e.end < e.begin)
    fail("has data_offsets [" + std::to_string(e.begin) + ", " + std::to_string(e.end) +
         "] that end before they begin");
  const int64_t count = elementCount(e.shape);
  if (count < 0) fail("has an implausible shape " + shapeText(e.shape));
  // The byte range must match the shape exactly: [2, 3] is 6 values, so offsets [8, 32] pass with
  // 24 bytes. This is also what lets `tensorFrom` divide by 4 without a remainder.
  if (e.end - e.begin != static_cast<uint64_t>(count) * 4)
    fail("has data_offsets [" + std::to_string(e.begin) + ", " + std::to_string(e.end) + "] holding " +
         std::to_string(e.end - e.begin) + " bytes, but shape " + shapeText(e.shape) + " needs " +
         std::to_string(count * 4));
  return e;
}

}  // namespace

// A linear search that returns the first match. The pointer refers into `tensors`, so a later
// `add` may invalidate it.
const Tensor* SafetensorsFile::find(std::string_view name) const {
  for (const auto& [n, t] : tensors)
    if (n == name) return &t;
  return nullptr;
}

void SafetensorsFile::add(std::string name, std::vector<int64_t> shape, std::vector<float> data) {
  tensors.emplace_back(std::move(name), Tensor{std::move(shape), std::move(data)});
}

namespace {

// Deeper than any safetensors header needs (object, tensor, shape: three levels); checked before
// parsing so that hostile nesting never reaches the recursive parts of the JSON library.
constexpr int kMaxHeaderDepth = 16;

// The reported position counts from the start of the file, hence the 8 bytes of the length field
// added to the offset within the header text.
void checkNesting(std::string_view text, const std::string& name) {
  if (const auto at = findDeepJsonNesting(text, kMaxHeaderDepth))
    throw PolicyFileError(name, "has a bad header: JSON nested more than " + std::to_string(kMaxHeaderDepth) +
                                    " levels deep (at byte " + std::to_string(8 + *at) + ")");
}

// Checks the header length against what the file holds; returns the data section's size.
uint64_t checkHeaderLength(uint64_t fileSize, uint64_t headerLength, const std::string& name) {
  if (fileSize < 8)
    throw PolicyFileError(
        name, "is truncated: " + std::to_string(fileSize) + " bytes, too short for the 8-byte header length");
  // Cannot wrap, since files under 8 bytes were refused above. Comparing the length with what
  // remains, rather than adding 8 to it, keeps a length near the 64-bit maximum from overflowing.
  // A 100-byte file with a 60-byte header has 92 bytes available and 32 of data.
  const uint64_t available = fileSize - 8;
  if (headerLength > available)
    throw PolicyFileError(name, "is truncated or not a safetensors file: the header length " +
                                    std::to_string(headerLength) + " runs past the end of the file (" +
                                    std::to_string(fileSize) + " bytes)");
  if (headerLength > kMaxSafetensorsHeader)
    throw PolicyFileError(name, "has a header of " + std::to_string(headerLength) + " bytes, over the " +
                                    std::to_string(kMaxSafetensorsHeader) + "-byte limit");
  return available - headerLength;
}

struct Header {
  std::vector<Entry> entries;  // in data order
  std::map<std::string, std::string> metadata;
};

// Builds the entries and metadata from the header text. When it returns, every entry lies inside
// `dataSize` bytes and no two non-empty entries share a byte, so callers can read the ranges
// without further checks.
Header parseHeader(std::string_view text, uint64_t dataSize, const std::string& name) {
  if (text.empty() || text[0] != '{')
    throw PolicyFileError(name, "has a bad header: it does not start with a JSON object");
  checkNesting(text, name);
  nlohmann::json header;
  try {
    header = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // The library's message quotes the token it stopped at, which may be most of the header.
    throw PolicyFileError(name, "has a bad header: not valid JSON (" + excerpt(e.what(), 160) + ")");
  }
  if (!header.is_object()) throw PolicyFileError(name, "has a bad header: not a JSON object");

  Header out;
  for (auto it = header.begin(); it != header.end(); ++it) {
    if (it.key() == "__metadata__") {
      if (!it.value().is_object())
        throw PolicyFileError(name, "has a __metadata__ block that is not a JSON object");
      for (auto m = it.value().begin(); m != it.value().end(); ++m) {
        if (!m.value().is_string())
          throw PolicyFileError(name,
                                "has __metadata__ value '" + excerpt(m.key()) + "' that is not a string");
        out.metadata[m.key()] = m.value().get<std::string>();
      }
      continue;
    }
    out.entries.push_back(parseEntry(it.key(), it.value(), name));
  }

  std::vector<Entry>& entries = out.entries;
  // The JSON object yields its members by key, not by position, so they are sorted here; this
  // order becomes the order of `SafetensorsFile::tensors`.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  // In begin order, a tensor overlaps an earlier one exactly when it starts before the furthest
  // end so far; empty tensors hold no bytes and neither overlap nor hide an overlap.
  const Entry* furthest = nullptr;
  for (const Entry& e : entries) {
    // Applies to empty tensors too, so even their `begin` stays within the data section when a
    // caller forms a pointer or seeks to it.
    if (e.end > dataSize)
      throw PolicyFileError(name, "is truncated: tensor '" + excerpt(e.name) + "' needs data up to byte " +
                                      std::to_string(e.end) + " but the data section has " +
                                      std::to_string(dataSize) + " bytes");
    if (e.end == e.begin) continue;
    // `end` is exclusive, so neighbours may touch: after [0, 16], a tensor at [16, 24] passes,
    // while one at [12, 20] is refused because 12 < 16.
    if (furthest && e.begin < furthest->end)
      throw PolicyFileError(name, "has tensors '" + excerpt(furthest->name) + "' and '" + excerpt(e.name) +
                                      "' whose data_offsets overlap");
    if (!furthest || e.end > furthest->end) furthest = &e;
  }
  return out;
}

// `bytes` points at this tensor's own first byte, not at the start of the data section, which lets
// both readers use it.
Tensor tensorFrom(const Entry& e, const uint8_t* bytes) {
  Tensor t{e.shape, {}};
  const size_t n = static_cast<size_t>((e.end - e.begin) / 4);
  t.data.resize(n);
  for (size_t i = 0; i < n; ++i) t.data[i] = readF32(bytes + 4 * i);
  return t;
}

}  // namespace

SafetensorsFile parseSafetensors(std::span<const uint8_t> bytes, const std::string& name) {
  // A buffer too short for the length field passes 0 here, and `checkHeaderLength` then reports it
  // as truncated. The view over the header text is formed only after that check.
  const uint64_t headerLength = bytes.size() >= 8 ? readU64(bytes.data()) : 0;
  const uint64_t dataSize = checkHeaderLength(bytes.size(), headerLength, name);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data() + 8),
                              static_cast<size_t>(headerLength));
  Header header = parseHeader(text, dataSize, name);
  SafetensorsFile file;
  file.metadata = std::move(header.metadata);
  const uint8_t* data = bytes.data() + 8 + headerLength;
  for (const Entry& e : header.entries) file.tensors.emplace_back(e.name, tensorFrom(e, data + e.begin));
  return file;
}

SafetensorsFile readSafetensors(const std::string& path) {
  // The sizes are checked against the header before the data is read, and only the bytes the
  // tensors cover are read: a huge or endless file costs no more memory than its header claims
  // and the file really holds.
  uint64_t fileSize = 0;
  try {
    fileSize = regularFileSize(path, "policy file");
  } catch (const FileError& e) {
    throw PolicyFileError(path, e.reason());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PolicyFileError(path, std::string("cannot be opened: ") + std::strerror(errno));
  // A short read is an error even though the sizes were checked beforehand, because the file may
  // shrink between the size query and the read.
  auto readExactly = [&](uint8_t* to, uint64_t n) {
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
    if (static_cast<uint64_t>(in.gcount()) != n)
      throw PolicyFileError(path, "cannot be read: it ended early or changed while it was read");
  };
  uint8_t lengthBytes[8] = {};
  // A shorter file is left unread, so that it gets the more precise message from
  // `checkHeaderLength`.
  if (fileSize >= 8) readExactly(lengthBytes, 8);
  const uint64_t headerLength = fileSize >= 8 ? readU64(lengthBytes) : 0;
  const uint64_t dataSize = checkHeaderLength(fileSize, headerLength, path);
  std::string text(static_cast<size_t>(headerLength), '\0');
  readExactly(reinterpret_cast<uint8_t*>(text.data()), headerLength);
  Header header = parseHeader(text, dataSize, path);

  SafetensorsFile file;
  file.metadata = std::move(header.metadata);
  std::vector<uint8_t> buffer;
  for (const Entry& e : header.entries) {
    buffer.resize(static_cast<size_t>(e.end - e.begin));
    // Seeks from the start of the file each time, which skips any bytes no tensor covers. The
    // entries do not overlap, so the tensors together never take more than the data section's
    // size.
    in.seekg(static_cast<std::streamoff>(8 + headerLength + e.begin));
    readExactly(buffer.data(), buffer.size());
    file.tensors.emplace_back(e.name, tensorFrom(e, buffer.data()));
  }
  return file;
}

std::vector<uint8_t> serializeSafetensors(const SafetensorsFile& file) {
  nlohmann::json header = nlohmann::json::object();
  uint64_t offset = 0;
  for (const auto& [name, t] : file.tensors) {
    // The header keeps tensors and metadata in one object, so a tensor with this name would be
    // overwritten by the metadata block set below.
    if (name == "__metadata__") throw std::invalid_argument("a tensor may not be named __metadata__");
    const int64_t count = elementCount(t.shape);
    if (count < 0 || static_cast<size_t>(count) != t.data.size())
      throw std::invalid_argument("tensor '" + name + "' has " + std::to_string(t.data.size()) +
                                  " values for shape " + shapeText(t.shape));
    const uint64_t end = offset + t.data.size() * 4;
    // Offsets run on without gaps: shapes [2, 2] and then [2] get [0, 16] and [16, 24]. The loop
    // that writes the values must visit the tensors in this same order, whatever order the JSON
    // text lists the keys in.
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
  // Serialising comes first and outside the `try`, so an inconsistent tensor throws
  // `std::invalid_argument` before the path is touched.
  const std::vector<uint8_t> bytes = serializeSafetensors(file);
  try {
    writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const FileError& e) {
    throw PolicyFileError(path, "cannot be written: " + e.reason());
  }
}

std::string shapeText(const std::vector<int64_t>& shape) {
  constexpr size_t kShown = 8;  // a shape read from a file may have any number of dimensions
  std::string s = "[";
  for (size_t i = 0; i < shape.size() && i < kShown; ++i) {
    if (i) s += ", ";
    s += std::to_string(shape[i]);
  }
  // The total is noted only when dimensions were left out: ten of them show the first eight, then
  // "... (10 dimensions)". An empty shape gives "[]".
  if (shape.size() > kShown) s += ", ... (" + std::to_string(shape.size()) + " dimensions)";
  return s + "]";
}

std::string excerpt(std::string_view text, size_t maxBytes) {
  std::string s;
  for (size_t i = 0; i < text.size() && i < maxBytes; ++i) {
    // The unsigned cast matters: where `char` is signed, bytes from 0x80 up would be negative and
    // count as control characters, turning UTF-8 text into question marks.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    s.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  }
  // The note comes on top of `maxBytes`: 70 bytes cut at 64 end in "... (70 bytes)".
  if (text.size() > maxBytes) s += "... (" + std::to_string(text.size()) + " bytes)";
  return s;
}

}  // namespace Engine::Agents
