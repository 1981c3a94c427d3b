#include "race/play/RaceRecords.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/core/Files.h"
#include "platform/core/JsonCheck.h"

namespace Ostrel {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kVersion = 1;

// What is wrong with the text of a records file, as "place: what".
struct Corrupt {
  std::string what;
};

// Text from the file as it may appear in a one-line message: control characters replaced and
// cut (on a character boundary) at `maxBytes`.
std::string shown(std::string_view text, size_t maxBytes) {
  size_t cut = text.size();
  if (cut > maxBytes) {
    cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string out(text.substr(0, cut));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (cut < text.size()) out += "...";
  return out;
}

// "1" .. "1000", written as the writer writes them (no sign, no leading zero, no spaces), so
// that two keys never name the same lap count; 0 when the key is not one.
int lapsOf(const std::string& key) {
  if (key.empty() || key.size() > 4 || key[0] == '0') return 0;
  int laps = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return 0;
    laps = laps * 10 + (c - '0');
  }
  return laps <= RaceRecords::kMaxLaps ? laps : 0;
}

bool isTime(double t) { return std::isfinite(t) && t > 0; }

double readTime(const json& entry, const char* name, const std::string& place) {
  const auto it = entry.find(name);
  if (it == entry.end()) throw Corrupt{place + ": " + name + " missing"};
  if (!it->is_number() || !isTime(it->get<double>()))
    throw Corrupt{place + ": " + name + " must be a positive number"};
  return it->get<double>();
}

// The table in `text`, every part of it checked; nothing is kept from a text with a fault.
std::map<std::string, std::map<int, RaceRecords::Entry>> parseTable(const std::string& text) {
  // The size cap keeps nesting bounded, and the library parses and frees nesting without
  // recursion, so deep text costs heap only.
  if (auto twice = Engine::findDuplicateJsonKey(text))
    throw Corrupt{shown(*twice, 200) + ": given twice (a key may appear only once)"};
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    // The library quotes the token it stopped at, which may be most of the file.
    throw Corrupt{"not valid JSON (" + shown(e.what(), 160) + ")"};
  } catch (const json::out_of_range&) {
    const std::string at = Engine::findOutOfRangeJsonNumber(text).value_or("(a number)");
    throw Corrupt{shown(at, 200) + ": the number is too large to read (beyond +-1.8e308)"};
  }
  if (!j.is_object()) throw Corrupt{"is not a JSON object"};
  for (const auto& [key, value] : j.items())
    if (key != "version" && key != "records")
      throw Corrupt{shown(key, 64) + ": unknown member (known: version, records)"};
  const auto version = j.find("version");
  if (version == j.end()) throw Corrupt{"version: missing"};
  if (!version->is_number_integer() || version->get<int64_t>() != kVersion)
    throw Corrupt{"version: " + shown(version->dump(), 32) +
                  " is not a version this program reads (it reads " + std::to_string(kVersion) + ")"};
  const auto records = j.find("records");
  if (records == j.end()) throw Corrupt{"records: missing"};
  if (!records->is_object()) throw Corrupt{"records: must be an object of roads"};

  std::map<std::string, std::map<int, RaceRecords::Entry>> table;
  for (const auto& [road, lapTable] : records->items()) {
    const std::string roadPlace = "records." + shown(road, 64);
    if (!lapTable.is_object()) throw Corrupt{roadPlace + ": must be an object of lap counts"};
    for (const auto& [lapKey, entry] : lapTable.items()) {
      const int laps = lapsOf(lapKey);
      const std::string place = roadPlace + ": " + shown(lapKey, 16);
      if (laps == 0)
        throw Corrupt{place + ": is not a lap count (a whole number 1.." +
                      std::to_string(RaceRecords::kMaxLaps) + ")"};
      if (!entry.is_object()) throw Corrupt{place + ": must be an object with bestLap and bestRace"};
      for (const auto& [member, ignored] : entry.items())
        if (member != "bestLap" && member != "bestRace")
          throw Corrupt{place + ": " + shown(member, 64) + ": unknown member (known: bestLap, bestRace)"};
      table[road][laps] = {readTime(entry, "bestLap", place), readTime(entry, "bestRace", place)};
    }
  }
  return table;
}

// Renames `path` to the first free name of path.bad, path.bad.2, ...; returns the name taken,
// or throws Engine::FileError with the reason.
std::string moveAside(const std::string& path) {
  for (int n = 1; n <= RaceRecords::kMaxAsideNames; ++n) {
    const std::string aside = path + (n == 1 ? ".bad" : ".bad." + std::to_string(n));
    // No-replace rename: a name taken meanwhile is never overwritten.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A filesystem without it: look first, then rename.
      std::error_code ec;
      if (fs::exists(fs::symlink_status(aside, ec))) continue;
      if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
    }
    throw Engine::FileError(path, "cannot be renamed to " + aside + " (" + std::strerror(errno) + ")");
  }
  throw Engine::FileError(path, "every name from " + path + ".bad to .bad." +
                                    std::to_string(RaceRecords::kMaxAsideNames) + " is taken");
}

}  // namespace

std::string RaceRecords::DefaultPath() {
  const fs::path tail = fs::path("ostrel") / "records.json";
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && fs::path(data).is_absolute()) return (fs::path(data) / tail).string();
  const char* home = std::getenv("HOME");
  if (home && fs::path(home).is_absolute()) return (fs::path(home) / ".local" / "share" / tail).string();
  return {};
}

std::string RaceRecords::RoadKey(const std::string& file, const std::string& vertexDataText) {
  // Through the JSON writer and back: invalid UTF-8 becomes U+FFFD here as it would in the file.
  const std::string raw = fs::path(file).filename().string();
  const std::string name =
      json::parse(json(raw).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : vertexDataText) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[static_cast<size_t>(i)] = "0123456789abcdef"[hash & 0xF];
  return name + "#" + hex;
}

RaceRecords RaceRecords::Load(const std::string& path, std::string* problem) {
  RaceRecords records;
  records.path_ = path;
  if (problem) problem->clear();
  auto report = [&](const std::string& line) {
    if (problem) *problem = line;
  };
  const char* notKept = "the records of this session are not kept";
  if (path.empty()) {
    report("race records: no file named for them (neither XDG_DATA_HOME nor HOME is an absolute folder); " +
           std::string(notKept));
    return records;
  }

  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return records;
  if (ec || status.type() != fs::file_type::regular) {
    records.unsaveable_ = ec ? "cannot be checked (" + ec.message() + ")"
                          : status.type() == fs::file_type::directory ? "is a directory, not a records file"
                                                                      : "is not a regular file";
    report(path + ": " + records.unsaveable_ + "; left alone, and " + notKept);
    return records;
  }

  std::string wrong;
  try {
    records.table_ = parseTable(Engine::readFileLimited(path, kMaxFileBytes, "records file"));
    return records;
  } catch (const Engine::FileError& e) {
    wrong = e.reason();
  } catch (const Corrupt& c) {
    wrong = c.what;
  }
  try {
    const std::string aside = moveAside(path);
    report(path + ": " + wrong + "; moved aside to " + aside + ", starting with no records");
  } catch (const Engine::FileError& e) {
    // Saving now would overwrite the only copy of what the file held.
    records.unsaveable_ = wrong + "; it could not be moved aside (" + e.reason() + ")";
    report(path + ": " + records.unsaveable_ + "; left alone, and " + notKept);
  }
  return records;
}

RaceRecords::Entry RaceRecords::get(const std::string& roadKey, int laps) const {
  const auto road = table_.find(roadKey);
  if (road == table_.end()) return {};
  const auto entry = road->second.find(laps);
  return entry == road->second.end() ? Entry{} : entry->second;
}

RaceRecords::Broken RaceRecords::offer(const std::string& roadKey, int laps, double bestLap,
                                       double raceTime) {
  if (laps < 1 || laps > kMaxLaps)
    throw std::invalid_argument("race records: " + std::to_string(laps) + " laps is not a lap count (1.." +
                                std::to_string(kMaxLaps) + ")");
  if (!isTime(bestLap) || !isTime(raceTime))
    throw std::invalid_argument("race records: the best lap and the race time must be positive seconds");
  Entry& entry = table_[roadKey][laps];
  Broken broken;
  if (entry.bestLap < 0 || bestLap < entry.bestLap) {
    entry.bestLap = bestLap;
    broken.lap = true;
  }
  if (entry.bestRace < 0 || raceTime < entry.bestRace) {
    entry.bestRace = raceTime;
    broken.race = true;
  }
  return broken;
}

void RaceRecords::Save() const {
  if (path_.empty()) throw Engine::FileError("race records", "no file named for them");
  if (!unsaveable_.empty()) throw Engine::FileError(path_, unsaveable_);
  // Lap counts in numeric order, members in the order a reader expects them.
  nlohmann::ordered_json roads = nlohmann::ordered_json::object();
  for (const auto& [road, laps] : table_) {
    nlohmann::ordered_json& byLaps = roads[road] = nlohmann::ordered_json::object();
    for (const auto& [count, entry] : laps) {
      nlohmann::ordered_json& e = byLaps[std::to_string(count)];
      e["bestLap"] = entry.bestLap;
      e["bestRace"] = entry.bestRace;
    }
  }
  nlohmann::ordered_json out;
  out["version"] = kVersion;
  out["records"] = std::move(roads);

  const fs::path target(path_);
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      throw Engine::FileError(
          target, "cannot make its folder " + target.parent_path().string() + " (" + ec.message() + ")");
  }
  Engine::writeFileAtomic(target,
                          out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

}  // namespace Ostrel
