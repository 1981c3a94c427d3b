/*
 * Checks the racing records store from outside: its default path, its road keys, the offer, save
 * and load cycle, the JSON text it writes, and what it does when a file cannot be read or written.
 * The tests share one fixture, which points HOME and XDG_DATA_HOME at a fresh temporary folder and
 * puts both back afterwards. Most tests load a path, offer times, save, then load again or compare
 * the bytes on disk. Failures reach the tests in two ways: Load fills in a problem text and still
 * returns a usable object, while Save throws.
 */
#include "race/play/RaceRecords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/core/Files.h"

namespace fs = std::filesystem;
using Ostrel::RaceRecords;
using testing::HasSubstr;
using testing::Not;

namespace {

// A fresh folder for one test, removed at its end whatever the outcome.
class TempFolder {
 public:
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer.
  // If it fails, the constructor throws and the destructor never runs, so nothing is removed.
  TempFolder() {
    std::string name = (fs::path(testing::TempDir()) / "ostrel-records-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder from " + name);
    path_ = name;
  }
  ~TempFolder() {
    // A failed removal lands in ec and is ignored. The throwing overload could let an exception
    // leave a destructor, which ends the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, perhaps while the other object still uses
  // it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One environment variable, restored (or unset again) at the end of the test.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    // The value is copied because a later setenv may invalidate the pointer getenv returned. An
    // empty old_ means the variable was not set, which differs from being set to an empty string.
    if (const char* value = std::getenv(name)) old_ = value;
  }
  // Puts back an empty string as an empty string, and unsets the variable only if it was missing
  // at the start.
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // nullptr unsets it.
  void set(const char* value) const {
    // The final 1 lets setenv replace an existing value; with 0 the old one would stay.
    if (value)
      ::setenv(name_, value, 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object. The fixture passes string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

class RaceRecordsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Whatever a test does, the real records stay out of reach.
    home.set(dir.path().c_str());
    // Set as well as HOME, because an absolute XDG_DATA_HOME wins over HOME in the default path.
    data.set(dir.path().c_str());
  }

  static std::string read(const fs::path& p) {
    // Twice the cap, so that the "too large" case, one byte over kMaxFileBytes, can still be read
    // back and compared.
    return Engine::readFileLimited(p, 2 * RaceRecords::kMaxFileBytes, "test file");
  }
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // next line sees the whole file.
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before tests compare them
    // with a list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Gives the message of the FileError that Save throws, or "no error" so that a failed match
  // prints something readable. Any other exception type passes through and fails the test.
  static std::string saveError(const RaceRecords& records) {
    try {
      records.Save();
    } catch (const Engine::FileError& e) {
      return e.what();
    }
    return "no error";
  }
  // A negative time means that no record exists, so a stored zero would fail here too.
  static void expectNone(const RaceRecords& records, const std::string& road, int laps) {
    const RaceRecords::Entry e = records.get(road, laps);
    EXPECT_LT(e.bestLap, 0) << road << " " << laps;
    EXPECT_LT(e.bestRace, 0) << road << " " << laps;
  }

  // Declared first and so destroyed last: the environment is restored before the folder goes.
  TempFolder dir;
  ScopedEnv home{"HOME"};
  ScopedEnv data{"XDG_DATA_HOME"};
};

// A relative or empty XDG_DATA_HOME counts as not set: "data" with HOME "/home/p" gives the path
// under HOME. A relative HOME is refused as well, and with neither usable the path is empty.
TEST_F(RaceRecordsTest, DefaultPathTakesAnAbsoluteXdgDataHomeElseHome) {
  const std::string fromHome = "/home/p/.local/share/ostrel/records.json";
  struct Case {
    const char* data;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/data", "/home/p", "/data/ostrel/records.json"},
      {"/data", nullptr, "/data/ostrel/records.json"},
      {nullptr, "/home/p", fromHome},
      {"", "/home/p", fromHome},
      {"data", "/home/p", fromHome},
      {nullptr, nullptr, ""},
      {"data", nullptr, ""},
      {nullptr, "home/p", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.data ? c.data : "(unset)") +
                 " HOME=" + (c.home ? c.home : "(unset)"));
    data.set(c.data);
    home.set(c.home);
    EXPECT_EQ(RaceRecords::DefaultPath(), c.expected);
  }

  // No place for the records: play goes on without them.
  std::string problem;
  // The last case left XDG_DATA_HOME unset and HOME relative, so the path passed here is empty.
  // Reordering the cases would change what this part tests.
  RaceRecords records = RaceRecords::Load(RaceRecords::DefaultPath(), &problem);
  EXPECT_THAT(problem, HasSubstr("not kept"));
  records.offer("a", 3, 60, 190);
  EXPECT_THAT(saveError(records), HasSubstr("no file named"));
}

TEST_F(RaceRecordsTest, RoadKeyIsTheFileNameAndTheHashOfItsData) {
  // FNV-1a 64 of "" and of "a": keys stay the same across builds, or every record would be lost.
  EXPECT_EQ(RaceRecords::RoadKey("assets/roads/default_road.json", ""), "default_road.json#cbf29ce484222325");
  // Another folder but the same file name: the folder is not part of the key, so a road file can
  // move and keep its records. Only the part after # follows the data.
  EXPECT_EQ(RaceRecords::RoadKey("/elsewhere/default_road.json", "a"), "default_road.json#af63dc4c8601ec8c");
  EXPECT_NE(RaceRecords::RoadKey("default_road.json", "a"), RaceRecords::RoadKey("default_road.json", "b"));

  // A name that is not UTF-8 still finds its records after a save and a load.
  const std::string key = RaceRecords::RoadKey("road\xff.json", "a");
  const std::string path = (dir.path() / "records.json").string();
  RaceRecords records = RaceRecords::Load(path, nullptr);
  records.offer(key, 3, 60, 190);
  records.Save();
  std::string problem;
  EXPECT_EQ(RaceRecords::Load(path, &problem).get(key, 3).bestLap, 60);
  EXPECT_EQ(problem, "");
}

TEST_F(RaceRecordsTest, KeepsTheBetterTimesPerRoadAndLapCountThroughSaveAndLoad) {
  const std::string path = (dir.path() / "not" / "yet" / "records.json").string();
  // Filled beforehand to show that Load clears the text when nothing is wrong. A file that does
  // not exist yet is no problem, and Save has to make both missing folders.
  std::string problem = "stale";
  RaceRecords records = RaceRecords::Load(path, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(records.path(), path);

  struct Offer {
    const char* road;
    int laps;
    double lap, race;
    bool brokeLap, brokeRace;
  };
  // The rows build on each other. After the second, road a over 3 laps holds 60 and 185, so the
  // third's lap of 59 breaks the record and its race of 200 does not. The fourth equals both
  // bests.
  const Offer offers[] = {
      {"a", 3, 60, 190, true, true},    // the first result breaks both
      {"a", 3, 61, 185, false, true},   // a slower lap, a faster race
      {"a", 3, 59, 200, true, false},   // the other way round
      {"a", 3, 59, 185, false, false},  // a tie breaks nothing
      {"a", 5, 70, 400, true, true},    // another lap count
      {"b", 3, 80, 300, true, true},    // another road
  };
  for (const Offer& o : offers) {
    SCOPED_TRACE(std::string(o.road) + " " + std::to_string(o.laps) + " laps: " + std::to_string(o.lap) +
                 " / " + std::to_string(o.race));
    const RaceRecords::Broken broken = records.offer(o.road, o.laps, o.lap, o.race);
    EXPECT_EQ(broken.lap, o.brokeLap);
    EXPECT_EQ(broken.race, o.brokeRace);
  }
  records.Save();

  const RaceRecords loaded = RaceRecords::Load(path, &problem);
  EXPECT_EQ(problem, "");
  struct Kept {
    const char* road;
    int laps;
    double lap, race;
  };
  for (const Kept& k : {Kept{"a", 3, 59, 185}, Kept{"a", 5, 70, 400}, Kept{"b", 3, 80, 300}}) {
    EXPECT_EQ(loaded.get(k.road, k.laps).bestLap, k.lap) << k.road << " " << k.laps;
    EXPECT_EQ(loaded.get(k.road, k.laps).bestRace, k.race) << k.road << " " << k.laps;
  }
  expectNone(loaded, "a", 4);
  expectNone(loaded, "c", 3);

  // What was loaded is what a new result must beat.
  RaceRecords again = loaded;
  // The loaded bests are 59 and 185, so a lap of 59.5 falls short and a race of 184 wins.
  const RaceRecords::Broken broken = again.offer("a", 3, 59.5, 184);
  EXPECT_FALSE(broken.lap);
  EXPECT_TRUE(broken.race);
}

TEST_F(RaceRecordsTest, WritesOnePrettyJsonObjectInAStableOrder) {
  const fs::path file = dir.path() / "records.json";
  RaceRecords records = RaceRecords::Load(file.string(), nullptr);
  // Offered out of order on purpose. Roads must come out sorted by name and lap counts by number:
  // sorting the keys as text would put "10" before "2".
  records.offer("b.json#00", 10, 61.234, 700.5);
  records.offer("b.json#00", 2, 62, 130.25);
  records.offer("a.json#00", 3, 60, 190.5);
  records.Save();
  const std::string text = read(file);
  EXPECT_EQ(text, R"({
  "version": 1,
  "records": {
    "a.json#00": {
      "3": {
        "bestLap": 60.0,
        "bestRace": 190.5
      }
    },
    "b.json#00": {
      "2": {
        "bestLap": 62.0,
        "bestRace": 130.25
      },
      "10": {
        "bestLap": 61.234,
        "bestRace": 700.5
      }
    }
  }
}
)");
  // Loading and saving with no new offer must reproduce the same bytes, so times such as 61.234
  // survive the round trip unchanged.
  RaceRecords::Load(file.string(), nullptr).Save();
  EXPECT_EQ(read(file), text);
}

TEST_F(RaceRecordsTest, OfferRefusesWhatNoFinishedRaceGives) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int laps;
    double lap, race;
  };
  RaceRecords records = RaceRecords::Load((dir.path() / "records.json").string(), nullptr);
  // Each case has one bad value among good ones, so each check is tested by itself. A NaN matters
  // most: every ordered comparison with it is false, so a stored one could never be beaten.
  for (const Case& c : {Case{0, 60, 190}, Case{RaceRecords::kMaxLaps + 1, 60, 190}, Case{3, 0, 190},
                        Case{3, 60, -1}, Case{3, nan, 190}, Case{3, 60, inf}}) {
    EXPECT_THROW(records.offer("a", c.laps, c.lap, c.race), std::invalid_argument)
        << c.laps << " " << c.lap << " " << c.race;
    // A refused offer must leave no trace, not even the half that was valid.
    expectNone(records, "a", c.laps);
  }
  // The limit itself is allowed; only kMaxLaps + 1 is refused.
  EXPECT_TRUE(records.offer("a", RaceRecords::kMaxLaps, 60, 190).race);
}

// Restores the process's file size limit at the end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Must come before the limit is lowered. By default SIGXFSZ ends the process when a write
    // passes the limit; ignored, the write fails with an error that Save can report.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft one
    // again without special rights.
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // Restored after the limit, so no write can meet the small limit with the default signal
    // action in place.
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(RaceRecordsTest, AFailedSaveLeavesTheOldFileAsItWas) {
  const fs::path file = dir.path() / "records.json";
  RaceRecords records = RaceRecords::Load(file.string(), nullptr);
  records.offer("a", 3, 60, 190);
  records.Save();
  const std::string before = read(file);
  // Better than the saved 60 and 190, so a save that went through would change the file.
  records.offer("a", 3, 50, 150);

  std::string error;
  {
    // The write itself fails part way, as on a full disk (this bites as root too).
    FileSizeLimit limit(16);
    // The message is kept and checked after the scope ends, because the limit holds for every file
    // this process writes.
    error = saveError(records);
  }
  EXPECT_THAT(error, HasSubstr(file.string() + ": write failed"));
  EXPECT_EQ(read(file), before);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"records.json"});  // no temporary left

  // A folder in the way that is a file: nothing to read, nothing written, the file untouched.
  const fs::path blocker = dir.path() / "records.json";
  // This path runs through a regular file, so it can neither exist nor be created. Load treats it
  // like a missing file, and only Save reports an error.
  const fs::path below = blocker / "records.json";
  std::string problem;
  RaceRecords inside = RaceRecords::Load(below.string(), &problem);
  EXPECT_EQ(problem, "");
  inside.offer("a", 3, 40, 120);
  EXPECT_THAT(saveError(inside), HasSubstr(below.string() + ": cannot make its folder"));
  EXPECT_EQ(read(blocker), before);
}

TEST_F(RaceRecordsTest, AFileThatCannotBeUsedIsMovedAsideWithItsBytes) {
  // Opens three objects, which close ends with its three braces; a case puts only the value of lap
  // count 3 between them.
  const std::string entry = R"({"version": 1, "records": {"r#1": {"3": )";
  const std::string close = "}}}";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Each expected text is what follows the path and a colon in the problem message. The 1001 row
  // is a literal and must stay above kMaxLaps. The huge number 1e400 is beyond a double's range,
  // which ends near 1.8e308.
  const Case cases[] = {
      {"not JSON", "{\"version\": 1,", "not valid JSON"},
      {"empty", "", "not valid JSON"},
      {"not an object", "[1, 2]", "is not a JSON object"},
      // Within the size cap, as deep as it goes.
      {"deeply nested", std::string(500000, '[') + std::string(500000, ']'), "is not a JSON object"},
      {"unknown member", R"({"version": 1, "records": {}, "extra": 0})", "extra: unknown member"},
      {"no version", R"({"records": {}})", "version: missing"},
      {"another version", R"({"version": 2, "records": {}})",
       "version: 2 is not a version this program reads"},
      {"records not an object", R"({"version": 1, "records": []})", "records: must be an object of roads"},
      {"road not an object", R"({"version": 1, "records": {"r#1": 5}})", "records.r#1: must be an object"},
      {"lap key 0", R"({"version": 1, "records": {"r#1": {"0": {"bestLap": 1, "bestRace": 3}}}})",
       "records.r#1: 0: is not a lap count"},
      {"lap key 01", R"({"version": 1, "records": {"r#1": {"01": {"bestLap": 1, "bestRace": 3}}}})",
       "records.r#1: 01: is not a lap count"},
      {"lap key over the limit",
       R"({"version": 1, "records": {"r#1": {"1001": {"bestLap": 1, "bestRace": 3}}}})",
       "records.r#1: 1001: is not a lap count"},
      {"entry not an object", entry + "[1, 2]" + close, "records.r#1: 3: must be an object"},
      {"time as text", entry + R"({"bestLap": "61", "bestRace": 190})" + close,
       "records.r#1: 3: bestLap must be a positive number"},
      {"negative time", entry + R"({"bestLap": 61, "bestRace": -3})" + close,
       "records.r#1: 3: bestRace must be a positive number"},
      {"zero time", entry + R"({"bestLap": 0, "bestRace": 190})" + close,
       "records.r#1: 3: bestLap must be a positive number"},
      {"time missing", entry + R"({"bestLap": 61})" + close, "records.r#1: 3: bestRace missing"},
      {"unknown entry member", entry + R"({"bestLap": 61, "bestRace": 190, "best": 1})" + close,
       "records.r#1: 3: best: unknown member"},
      {"huge number", entry + R"({"bestLap": 1e400, "bestRace": 190})" + close,
       "records.r#1.3.bestLap: the number is too large"},
      {"duplicate key", entry + R"({"bestLap": 61, "bestRace": 190, "bestLap": 1})" + close,
       "records.r#1.3.bestLap: given twice"},
      {"too large", std::string(RaceRecords::kMaxFileBytes + 1, ' '),
       "the records file is " + std::to_string(RaceRecords::kMaxFileBytes + 1) + " bytes; the limit is " +
           std::to_string(RaceRecords::kMaxFileBytes) + " bytes"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps the plain .bad name free and lets the listing below show this case's
    // files alone.
    const fs::path folder = dir.path() / std::to_string(n++);
    fs::create_directory(folder);
    const std::string path = (folder / "records.json").string();
    put(path, c.text);

    std::string problem;
    RaceRecords records = RaceRecords::Load(path, &problem);
    EXPECT_THAT(problem, HasSubstr(path + ": " + c.expected));
    EXPECT_THAT(problem, HasSubstr("moved aside to " + path + ".bad,"));
    EXPECT_THAT(problem, Not(HasSubstr("\n")));
    // The message must stay short even when the file holds a megabyte, so it cannot quote the
    // contents.
    EXPECT_LT(problem.size(), 500u);
    EXPECT_EQ(names(folder), std::vector<std::string>{"records.json.bad"});
    EXPECT_TRUE(read(path + ".bad") == c.text);  // not EXPECT_EQ: a failure would print a megabyte
    expectNone(records, "r#1", 3);

    // Play goes on: the next save starts a good file.
    records.offer("r#1", 3, 60, 190);
    records.Save();
    // The same problem string still holds the first failure, so the check after this also proves
    // that a good load clears it.
    EXPECT_EQ(RaceRecords::Load(path, &problem).get("r#1", 3).bestLap, 60);
    EXPECT_EQ(problem, "");
  }
}

TEST_F(RaceRecordsTest, MovingAsideNeverOverwritesAnEarlierFile) {
  const std::string path = (dir.path() / "records.json").string();
  put(path, "third");
  put(path + ".bad", "first");
  put(path + ".bad.2", "second");
  std::string problem;
  // Tries .bad, then .bad.2, then .bad.3, and takes the first free name.
  RaceRecords::Load(path, &problem);
  EXPECT_THAT(problem, HasSubstr("moved aside to " + path + ".bad.3,"));
  EXPECT_EQ(read(path + ".bad"), "first");
  EXPECT_EQ(read(path + ".bad.2"), "second");
  EXPECT_EQ(read(path + ".bad.3"), "third");

  // With every name taken the file stays, and saving must not overwrite its only copy.
  for (int n = 4; n <= RaceRecords::kMaxAsideNames; ++n) put(path + ".bad." + std::to_string(n), "older");
  // The first load moved the file away, so the name is free again. The loop above starts at 4
  // because 1 to 3 are in use by now.
  put(path, "last");
  RaceRecords records = RaceRecords::Load(path, &problem);
  EXPECT_THAT(problem, HasSubstr(path + ": not valid JSON"));
  EXPECT_THAT(problem, HasSubstr("could not be moved aside"));
  records.offer("a", 3, 60, 190);
  // Save repeats the reason found at load time instead of writing, even though a new record was
  // offered.
  EXPECT_THAT(saveError(records), HasSubstr(path + ": not valid JSON"));
  EXPECT_EQ(read(path), "last");
}

TEST_F(RaceRecordsTest, APathThatIsNotARegularFileIsNamedAndLeftAlone) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. It returns void because
    // ASSERT_EQ, used for the pipe, needs that.
    void (*make)(const fs::path&);
    std::string expected;
  };
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a load that
  // opened the path without care would hang this test.
  const Case cases[] = {
      {"directory",
       [](const fs::path& p) {
         fs::create_directory(p);
         put(p / "inside", "kept");
       },
       "is a directory"},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is not a regular file"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path() / std::to_string(n++);
    fs::create_directory(folder);
    const fs::path path = folder / "records.json";
    c.make(path);

    std::string problem;
    RaceRecords records = RaceRecords::Load(path.string(), &problem);
    EXPECT_THAT(problem, HasSubstr(path.string() + ": " + c.expected));
    EXPECT_THAT(problem, HasSubstr("left alone"));
    records.offer("a", 3, 60, 190);
    EXPECT_THAT(saveError(records), HasSubstr(path.string() + ": " + c.expected));
    // The one name left proves that nothing was moved aside and no temporary file stayed behind.
    EXPECT_EQ(names(folder), std::vector<std::string>{"records.json"});
  }
  // Folder 0 belongs to the directory case, as it comes first in the list.
  EXPECT_EQ(read(dir.path() / "0" / "records.json" / "inside"), "kept");
}

}  // namespace
