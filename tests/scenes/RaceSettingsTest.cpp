// The race scene's settings file: the shipped one loads, and every kind of bad value is
// refused with the file and the field named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/agents/PolicyFile.h"
#include "platform/core/Assets.h"
#include "race/agents/ObservationLayout.h"
#include "scenes/RaceSettings.h"
#include "support/ScratchFolder.h"

namespace {

using Ostrel::Scenes::RaceSettings;
using Ostrel::Scenes::SettingsError;

// Tries the settings reader on the shipped file, on damaged copies of it and on a few hand-written
// texts, and checks the error text that comes back. Damage is done in two ways: a parsed copy is
// changed at one JSON pointer and dumped again, or the raw text is edited where a parsed tree
// could not hold the fault, as with a repeated key or 1e400. The result goes to
// RaceSettings::FromJson under an invented file name, which the error must carry. The observation
// layout test also writes policy files and sets their metadata against the settings.
std::string shippedText() {
  std::ifstream in(Engine::Assets::path("race_settings.json"));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shipped file with its first `from` replaced by `to`.
std::string replaced(const std::string& from, const std::string& to) {
  std::string t = shippedText();
  // The search must succeed: on npos, replace throws std::out_of_range and the test fails there.
  // So `from` has to match the shipped file to the space, and changing a value there, such as
  // "mass": 300.0, means changing the cases that search for it.
  t.replace(t.find(from), from.size(), to);
  return t;
}

TEST(RaceSettings, TheShippedFileLoadsWithFourLookAheadOffsetsAndItsRoadNextToIt) {
  const RaceSettings s = RaceSettings::Load(Engine::Assets::path("race_settings.json"));
  EXPECT_EQ(s.agent.lookAhead.size(), 4u);
  // Four is also the fewest points the reader takes, and two later cases count on them: one
  // overwrites stabilizers[2], another expects its edited number at stabilizers[3][2].
  EXPECT_GE(s.motorcycle.stabilizers.size(), 4u);
  EXPECT_GT(s.motorcycle.mass, 100.0f);
  EXPECT_EQ(s.agent.decisionPeriod, 5);
  EXPECT_EQ(s.roadPath(), Engine::Assets::path("roads/default_road.json"));
  EXPECT_TRUE(std::ifstream(s.roadPath()).good());
}

TEST(RaceSettings, BadValuesNameTheFileAndTheField) {
  struct Case {
    const char* what;
    const char* pointer;  // JSON pointer of the field to change
    nlohmann::json value;
    const char* message;  // expected part of the error
  };
  // A row changes one field and leaves the rest as shipped, so the refusal can be traced to that
  // change. Messages that are only a field's name, like road.file, leave the wording open; those
  // with a range, such as 1 to 10000 for the mass, pin the bounds as well.
  const Case cases[] = {
      {"negative mass", "/motorcycle/mass", -3,
       "bad.json: motorcycle.mass: must be between 1 and 10000, not -3"},
      {"mass as text", "/motorcycle/mass", "heavy", "motorcycle.mass: must be a number"},
      {"too few stabilisers", "/motorcycle/stabilizers", nlohmann::json::array({{0, 0, 0}}),
       "motorcycle.stabilizers: needs at least four points"},
      {"a point of two numbers", "/motorcycle/stabilizers/2", nlohmann::json::array({1, 2}),
       "motorcycle.stabilizers[2]: must be an array of three numbers"},
      {"curve keys out of order", "/motorcycle/speedTilt", nlohmann::json::array({{5, 0}, {1, 1}}),
       "motorcycle.speedTilt[1]: keys must be in increasing order"},
      {"no steering lock", "/motorcycle/front/maxSteerAngle", 0, "motorcycle.front.maxSteerAngle"},
      {"no drive", "/motorcycle/rear/maxMotorTorque", 0, "motorcycle.rear.maxMotorTorque"},
      {"no brake", "/motorcycle/rear/maxBrakeTorque", 0, "motorcycle.rear.maxBrakeTorque"},
      {"unknown sweep", "/motorcycle/rear/sweepType", "BOX", "motorcycle.rear.sweepType"},
      {"front behind rear", "/motorcycle/front/mount", nlohmann::json::array({0, 0.3, -1}),
       "motorcycle.front.mount"},
      {"a misspelt field", "/motorcycle/mas", 200, "motorcycle.mas: unknown field"},
      {"fractional look-ahead", "/agent/lookAhead/1", 2.5, "agent.lookAhead[1]: must be a whole number"},
      {"decision period 0", "/agent/decisionPeriod", 0, "agent.decisionPeriod"},
      {"fixed step too long", "/fixedDeltaTime", 0.5, "fixedDeltaTime"},
      {"spread over a circle", "/ranker/maxSpacingDegrees", 400, "ranker.maxSpacingDegrees"},
      {"cones as a number", "/road/spawnCones", 1, "road.spawnCones: must be true or false"},
      {"empty road file", "/road/file", "", "road.file"},
      {"riders started backwards", "/road/AgentSpacing", -100000,
       "road.AgentSpacing: must be between 1 and 100000, not -100000"},
      {"riders started on one frame", "/road/AgentSpacing", 0,
       "road.AgentSpacing: must be between 1 and 100000, not 0"},
      {"an unknown observation layout", "/agent/observationLayout", "eyes",
       "agent.observationLayout: must be \"standard\" or \"sight\" (got \"eyes\")"},
      {"a layout as a number", "/agent/observationLayout", 1, "agent.observationLayout: must be"},
  };
  // Parsed once and copied for each case, so one row's fault does not carry over into the next.
  const nlohmann::json shipped = nlohmann::json::parse(shippedText());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json j = shipped;
    // Indexing by a pointer adds a key that is not there yet. That is how /motorcycle/mas becomes
    // an extra field beside mass, for the reader to refuse as unknown.
    j[nlohmann::json::json_pointer(c.pointer)] = c.value;
    try {
      RaceSettings::FromJson(j.dump(), "bad.json");
      // This does not stop the test, so the later rows still run. An exception of another type
      // than SettingsError is not caught here and fails the whole test.
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // rfind from position 0 can match only at the start, so it gives 0 or npos: the file's name
      // has to come first, while the field's message above may stand anywhere.
      EXPECT_EQ(std::string(e.what()).rfind("bad.json: ", 0), 0u) << e.what();
    }
  }
}

// The riders' observation layout: what the settings ask for, else what the policy file was
// trained on (its metadata, read back from the file; a file without the key is of the standard
// layout), and a refusal naming both files and both layouts when they disagree.
TEST(RaceSettings, TheObservationLayoutComesFromThePolicyFileAndAMismatchIsRefused) {
  using Ostrel::ObservationLayout;
  const Ostrel::Testing::ScratchFolder tmp("ostrel-layout-test");
  const std::string shipped = shippedText();
  struct Case {
    const char* settingsLayout;               // agent.observationLayout; nullptr: not given
    const char* policyLayout;                 // the file's observation_layout; nullptr: no key
    std::optional<ObservationLayout> ridden;  // none: refused
    const char* asked;                        // in the refusal, the settings' layout
  };
  // The policy's layout wins when the settings name none. A missing key counts as standard, so
  // settings asking for sight are refused both rows down where the file says nothing and, the
  // other way round, standard is refused against a sight file.
  const Case cases[] = {
      {nullptr, nullptr, ObservationLayout::Standard, nullptr},
      {nullptr, "standard", ObservationLayout::Standard, nullptr},
      {nullptr, "sight", ObservationLayout::Sight, nullptr},
      {"standard", nullptr, ObservationLayout::Standard, nullptr},
      {"sight", "sight", ObservationLayout::Sight, nullptr},
      {"sight", nullptr, std::nullopt, "sight"},
      {"standard", "sight", std::nullopt, "standard"},
  };
  // The network is never run here; only the metadata stored beside it differs, so one set of
  // weights serves all the rows.
  const Engine::Agents::MlpPolicy policy =
      Engine::Agents::MlpPolicy::random(63, 3, {4}, Engine::Agents::Activation::Tanh, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settingsLayout ? c.settingsLayout : "-") + " / " +
                 (c.policyLayout ? c.policyLayout : "-"));
    nlohmann::json j = nlohmann::json::parse(shipped);
    // Without a layout in the row the shipped text is left as it is, so those rows hold only while
    // the shipped file asks for no layout itself.
    if (c.settingsLayout) j["agent"]["observationLayout"] = c.settingsLayout;
    RaceSettings s = RaceSettings::FromJson(j.dump(), "mine.json");
    Engine::Agents::SafetensorsFile f = Engine::Agents::policyToSafetensors(policy, "Rider");
    if (c.policyLayout) f.metadata[Engine::Agents::kObservationLayoutKey] = c.policyLayout;
    // The rows share this path, so each write has to replace the last row's file, or the layout
    // read back would be the previous one.
    const std::string path = (tmp / "policy.safetensors").string();
    Engine::Agents::writeSafetensors(path, f);
    const ObservationLayout trained =
        Ostrel::ObservationLayoutOf(Engine::Agents::readSafetensors(path), path);
    try {
      s.TakeLayoutOf(trained, "policy file '" + path + "'");
      // Fatal on purpose of the next line: an empty `ridden` must not be dereferenced, so a
      // wrongly accepted row ends the test here.
      ASSERT_TRUE(c.ridden) << "accepted";
      EXPECT_EQ(s.agent.layout(), *c.ridden);
    } catch (const SettingsError& e) {
      // Guards the lines below: rows that should ride have a null `asked`, and building a
      // std::string from null is undefined.
      ASSERT_FALSE(c.ridden) << e.what();
      const std::string m = e.what();
      // With two layouts, the policy's is the one the settings did not ask for. For sight in the
      // settings and no key in the file, the error must say the policy was trained on "standard"
      // and that mine.json asks for "sight".
      const std::string other = c.asked == std::string("sight") ? "standard" : "sight";
      EXPECT_NE(m.find("policy file '" + path + "' was trained on the \"" + other + "\" observation layout"),
                std::string::npos)
          << m;
      EXPECT_NE(m.find("mine.json asks for \"" + std::string(c.asked) + "\" (agent.observationLayout)"),
                std::string::npos)
          << m;
    }
  }
  // A layout the race does not know is the policy file's fault, named with it.
  Engine::Agents::SafetensorsFile f = Engine::Agents::policyToSafetensors(policy, "Rider");
  f.metadata[Engine::Agents::kObservationLayoutKey] = "radar";
  try {
    (void)Ostrel::ObservationLayoutOf(f, "odd.safetensors");
    ADD_FAILURE() << "accepted";
  } catch (const Engine::Agents::PolicyFileError& e) {
    EXPECT_NE(std::string(e.what()).find("policy file 'odd.safetensors': has metadata 'observation_layout' = "
                                         "'radar', expected \"standard\" or \"sight\""),
              std::string::npos)
        << e.what();
  }
  // The trainer's writer records the layout under the same key.
  Ostrel::RecordObservationLayout(f, ObservationLayout::Sight);
  // The "radar" set above is still in f before the writer runs. Had the writer used another key,
  // this read would find "radar" again and throw.
  EXPECT_EQ(Ostrel::ObservationLayoutOf(f, "x"), ObservationLayout::Sight);
}

TEST(RaceSettings, UnreadableOrBrokenFilesAreRefusedWithTheirName) {
  EXPECT_THROW(RaceSettings::Load("no/such/settings.json"), SettingsError);
  try {
    RaceSettings::FromJson("{\"motorcycle\": ", "broken.json");
    ADD_FAILURE();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.json: not valid JSON"), std::string::npos);
  }
  // Valid JSON, but an array at the top where the reader needs an object.
  EXPECT_THROW(RaceSettings::FromJson("[]", "array.json"), SettingsError);
  EXPECT_THROW(RaceSettings::FromJson("{}", "empty.json"), SettingsError);  // no motorcycle
}

// Turns a refusal into its text so that tables can compare strings. When nothing is thrown it
// returns "no error", which matches none of the expected messages, so a wrongly accepted input
// shows up as a plain mismatch. Other exception types pass through.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SettingsError& e) {
    return e.what();
  }
  return "no error";
}

TEST(RaceSettings, AKeyGivenTwiceIsRefusedByItsPlace) {
  // Repeats have to be written as text, since a parsed object holds a key once. Only the first
  // match is edited, so the wheelRadius row relies on the front wheel standing before the rear one
  // in the shipped file. The last row lacks most settings and has an object for a point, yet the
  // repeat must be what is reported.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {replaced("\"fixedDeltaTime\": 0.02,", "\"fixedDeltaTime\": 0.02, \"fixedDeltaTime\": 0.01,"),
       "dup.json: fixedDeltaTime: given twice"},
      {replaced("\"mass\": 300.0,", "\"mass\": 300.0, \"mass\": 1.0,"),
       "dup.json: motorcycle.mass: given twice"},
      {replaced("\"wheelRadius\": 0.32,", "\"wheelRadius\": 0.32, \"wheelRadius\": 0.5,"),
       "dup.json: motorcycle.front.wheelRadius: given twice"},
      {R"({"motorcycle": {"stabilizers": [[0, 0, 0], {"a": 1, "a": 2}]}})",
       "dup.json: motorcycle.stabilizers[1].a: given twice"},
  };
  for (const auto& c : cases) {
    const std::string e = errorOf([&] { RaceSettings::FromJson(c.text, "dup.json"); });
    EXPECT_EQ(e.rfind(c.message, 0), 0u) << e;
  }
  // The same key in different objects is no repeat.
  EXPECT_NO_THROW(RaceSettings::FromJson(shippedText(), "shipped.json"));
}

// Numbers the reader cannot hold or that would wrap are refused by their place, not passed on
// as the JSON library's bare message or read as another number.
TEST(RaceSettings, OverflowingAndWrappingNumbersAreRefusedByTheirPlace) {
  // 1e400 is beyond a double, whose largest value is about 1.8e308. The whole numbers are picked
  // for what they would wrap to: 18446744073709551615 is 2^64 - 1, or -1 when read as signed,
  // which is the shipped forceResetInterval and also a valid look-ahead offset, so a careless read
  // would accept it. 18446744073709551606 would turn into -10. The closing ]] in the stabiliser
  // row ties the edit to the list's last point.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {replaced("\"mass\": 300.0", "\"mass\": 1e400"), "big.json: motorcycle.mass: the number is too large"},
      {replaced("\"fixedDeltaTime\": 0.02", "\"fixedDeltaTime\": -1e400"),
       "big.json: fixedDeltaTime: the number is too large"},
      {replaced("[-1.5, 0.46, -0.9]]", "[-1.5, 0.46, 1e999]]"),
       "big.json: motorcycle.stabilizers[3][2]: the number is too large"},
      {replaced("\"lookAhead\": [5, 12, 25, 45]", "\"lookAhead\": [5, 12, 1e400]"),
       "big.json: agent.lookAhead[2]: the number is too large"},
      {replaced("\"maxStep\": 0", "\"maxStep\": 18446744073709551615"),
       "big.json: agent.maxStep: must be between 0 and 2147483647, not 18446744073709551615"},
      {replaced("\"maxStep\": 0", "\"maxStep\": 9223372036854775808"),
       "big.json: agent.maxStep: must be between"},
      {replaced("\"forceResetInterval\": -1", "\"forceResetInterval\": 18446744073709551615"),
       "big.json: ranker.forceResetInterval: must be between"},
      {replaced("\"lookAhead\": [5, 12, 25, 45]", "\"lookAhead\": [5, 18446744073709551615]"),
       "big.json: agent.lookAhead[1]: must be between -1000 and 1000"},
      {replaced("\"AgentSpacing\": 10", "\"AgentSpacing\": 18446744073709551606"),
       "big.json: road.AgentSpacing: must be between 1 and 100000"},
      // Past 64 bits the parser holds a whole number as floating: still a size fault.
      {replaced("\"maxStep\": 0", "\"maxStep\": 18446744073709551616"),
       "big.json: agent.maxStep: too large: must be between 0 and 2147483647, not 1.8446744073709552e+19"},
      {replaced("\"lookAhead\": [5, 12, 25, 45]", "\"lookAhead\": [5, -1e19]"),
       "big.json: agent.lookAhead[1]: too small: must be between -1000 and 1000"},
  };
  for (const auto& c : cases) {
    const std::string e = errorOf([&] { RaceSettings::FromJson(c.text, "big.json"); });
    EXPECT_EQ(e.rfind(c.message, 0), 0u) << e;
  }
}

TEST(RaceSettings, FoldersDevicesAndOversizedFilesAreRefusedBeforeReading) {
  const std::string big = (std::filesystem::path(testing::TempDir()) / "ostrel_big_settings.json").string();
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before it is resized.
  std::ofstream(big) << shippedText();
  // One byte over the limit, the smallest size that must be refused: 1048576 + 1 = 1048577, the
  // number the message below has to give.
  std::filesystem::resize_file(big, RaceSettings::kMaxFileBytes + 1);
  // /dev/zero never reaches an end, so the kind of file has to be checked before reading, or this
  // case would not finish.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {Engine::Assets::root().string(),
       Engine::Assets::root().string() + ": is a directory, not a settings file"},
      {"/dev/zero", "/dev/zero: is not a regular file, not a settings file"},
      {big, big + ": the settings file is 1048577 bytes; the limit is 1048576 bytes"},
      {"no/such/settings.json", "no/such/settings.json: cannot be opened (No such file or directory)"},
  };
  // Compared whole, unlike the prefix checks above, so any change of wording in these messages has
  // to be made here as well.
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { RaceSettings::Load(c.path); }), c.message);
  std::filesystem::remove(big);
}

}  // namespace
