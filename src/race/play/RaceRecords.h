// The player's records: the best lap and the best race time per road and lap count, kept in one
// JSON file between sessions. A records file is a nicety, never a reason not to play: whatever
// is wrong with it is reported in one line and play goes on with an empty table, and a file that
// cannot be read is moved aside rather than overwritten, so no record is lost by accident.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Ostrel {

class RaceRecords {
 public:
  struct Entry {
    double bestLap = -1;   // seconds; negative: none yet
    double bestRace = -1;  // seconds for all the laps; negative: none yet
  };
  // Which records a result broke.
  struct Broken {
    bool lap = false;
    bool race = false;
  };

  // Lap counts a table holds records for.
  static constexpr int kMaxLaps = 1000;
  // A records file is a few hundred bytes per road and lap count; a thousand roads at several
  // lap counts stay well below this, and a larger file is not one this program wrote.
  static constexpr std::uintmax_t kMaxFileBytes = 1 << 20;
  // Names tried for a file moved aside (.bad, .bad.2, ...); more would be a folder no one tends.
  static constexpr int kMaxAsideNames = 100;

  // $XDG_DATA_HOME/ostrel/records.json; an unset, empty or relative XDG_DATA_HOME falls back to
  // $HOME/.local/share/ostrel/records.json. Empty when neither gives an absolute path.
  static std::string DefaultPath();

  // Names a road for the table: the file's name (its folder left out) and the FNV-1a 64 hash of
  // its vertex data text, so a road edited under the same name starts new records
  // ("default_road.json#1f3a..."). A name that is not valid UTF-8 gets replacement characters,
  // so that the key reads back from the file as it was written.
  static std::string RoadKey(const std::string& file, const std::string& vertexDataText);

  // Reads the records; a missing file is an empty table and `problem` (if given) is left empty.
  // A file that cannot be used gives one line in `problem` naming the file and what was wrong,
  // and the table starts empty: a corrupt or unreadable regular file is moved aside as
  // "<path>.bad" (an existing one is kept: then ".bad.2", ".bad.3", ...); a directory or any
  // other path that is not a regular file is named and left alone, and so is a file that cannot
  // be moved aside; in those cases the table is unsaveable (Save throws naming the reason). An
  // empty path (DefaultPath found no place) is reported the same way and never saved.
  static RaceRecords Load(const std::string& path, std::string* problem);

  // The records of a road at a lap count; negative times where there are none.
  Entry get(const std::string& roadKey, int laps) const;
  // Offers one finished race (its best lap and its total time, seconds); keeps the better
  // values, a tie breaking nothing. Throws std::invalid_argument for a lap count outside
  // 1..kMaxLaps or a time that is not a finite positive number, which no race can give.
  Broken offer(const std::string& roadKey, int laps, double bestLap, double raceTime);

  // Writes the whole table to path() at once (its folder made if missing): a failure throws
  // Engine::FileError naming the file, and the old file stays as it was.
  void Save() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::map<std::string, std::map<int, Entry>> table_;  // road key -> lap count -> entry
  std::string unsaveable_;                             // why Save must not write to path_; empty when it may
};

}  // namespace Ostrel
