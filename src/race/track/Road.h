// The closed race track: frames built once from stored vertex data (one inner and one outer
// edge vertex per cross-section), the tracking of riders on it, and cone obstacles scattered
// over it anew on every field reset.
//
// Vertex data is outside input: a bad text gets one RoadDataError naming the source, the array
// and the index, and the road stays unbuilt (a later Initialize tries again).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "race/track/Frame.h"
#include "race/track/Spline.h"
#include "race/track/VehicleInfo.h"

namespace Ostrel {

// Vertex data that cannot make a road. what() names the source, the array and the index.
struct RoadDataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Road : public Engine::Component {
 public:
  // The stored form of the track: one inner and one outer vertex per cross-section, in track
  // order, as offsets from the road object's position (its rotation and scale are not applied).
  struct VertexData {
    std::vector<Engine::Vector3> innerVertices;
    std::vector<Engine::Vector3> outerVertices;

    // Reads the JSON text {"innerVertices": [{"x","y","z"}...], "outerVertices": [...]} and
    // checks it can make a road at `origin`: both arrays, finite numbers, an outer vertex for
    // every inner one, at least minCrossSections cross-sections, no zero width, no repeated
    // centre point, no cross-section lying along the road. Throws RoadDataError.
    static VertexData FromJson(std::string_view text, std::string_view source,
                               const Engine::Vector3& origin = Engine::Vector3::zero());
    // The same checks on data already in memory (a generator, a test).
    void Check(std::string_view source, const Engine::Vector3& origin = Engine::Vector3::zero()) const;
  };

  // The closest-frame search looks 10 frames either way; fewer cross-sections cannot be tracked.
  static constexpr int minCrossSections = 10;
  // Every caller of the three-argument UpdateInfo passes this many half widths.
  static constexpr float disqualifyThreshold = 5.0f;

  // --- scene settings ---
  // Frames between the start frames of consecutive riders.
  int AgentSpacing = 10;
  // Frame at which the first rider starts; drawn anew on every OnReset.
  int InitAgentOffset = 0;
  // The JSON text of the vertex data, and where it came from (for error messages).
  std::string vertexData;
  std::string vertexDataName = "vertex data";
  bool spawnCones = false;
  // Template copied for every new cone (an inactive object, kept outside "Cones").
  Engine::GameObject* conePrefab = nullptr;

  // The text of a vertex data file; RoadDataError naming the path if it cannot be read, is not
  // a regular file or is over kMaxVertexDataFileBytes.
  static std::string ReadVertexDataFile(const std::string& path);
  // 16 MiB: about 200,000 cross-sections (the shipped roads have under 2,000 in ~130 KB).
  static constexpr std::uintmax_t kMaxVertexDataFileBytes = 16 << 20;
  // Reads the file into vertexData and vertexDataName.
  void LoadVertexDataFile(const std::string& path);

  // Builds frames and spline on the first successful call (and with spawnCones, lays out the
  // cones); later calls do nothing. Throws RoadDataError for bad vertex data, ConfigError for
  // spawnCones without conePrefab; either way nothing is built.
  void Initialize();
  bool isBuilt() const { return built_; }
  int frameCount() const { return static_cast<int>(frames_.size()); }

  // Frame at `index`, wrapped around the loop (valid from -n upward).
  const Ostrel::Frame& GetFrame(int index) const;
  // Degrees of the loop per frame: 360 / number of frames.
  float Index2Deg() const { return index2Deg_; }
  // Centre line, one sample per frame.
  const Ostrel::Spline& Spline() const { return spline_; }
  // The vertex record the frames were built from.
  const VertexData& vertices() const { return vertexRecord_; }

  // The frame whose centre point is nearest to `position`, searched over the whole road (for a
  // vehicle put somewhere the windowed search of UpdateInfo cannot follow); the first on a tie.
  const Ostrel::Frame& NearestFrame(const Engine::Vector3& position) const;
  // Metres along the frames from frame `from` to each frame after it, round the loop: n + 1
  // values, 0 first and the lap's length last.
  std::vector<double> DistancesFrom(int from) const;
  // Metres along the frames from frame 0 to `position` tracked at `frame` (one of this road's):
  // the frame's start plus how far along the frame's forward axis the position lies.
  double AlongRoad(const Ostrel::Frame& frame, const Engine::Vector3& position) const;
  // Metres round the loop along the frames.
  double LapLength() const;
  // An along-road difference taken round the loop the shorter way, into [-lap / 2, lap / 2]:
  // where a rider is from another across the start line.
  double ShorterWayRound(double difference) const;
  // Re-locates the vehicle from its last frame (moving at most Spline::searchIncr frames) and
  // refreshes its record. Needs info.Frame() to be set.
  const Ostrel::Frame& UpdateInfo(IVehicleInfo& info) const;
  // Puts the vehicle on `frame` (one of this road's) and refreshes its record.
  const Ostrel::Frame& UpdateInfo(IVehicleInfo& info, const Ostrel::Frame& frame,
                                  float disqualifyThresh) const;

  // New start offset and, with spawnCones, a new cone layout.
  void OnReset();

  // The "Cones" parent (none until cones are first laid out) and the spare cones.
  Engine::GameObject* conesParent() const { return cones_; }
  int conePoolCount() const { return static_cast<int>(conePool_.size()); }

 private:
  friend struct RoadTestAccess;
  void GenerateFrames();
  void InitCones();
  void RandomizeCones();
  void AddCones(int startIndex, int length, int spacing);
  void requireBuilt(const char* what) const;

  float index2Deg_ = 0;
  Ostrel::Spline spline_{1};
  VertexData vertexRecord_;
  std::vector<Ostrel::Frame> frames_;
  std::vector<double> along_;  // DistancesFrom(0), kept from the build
  bool built_ = false;
  std::vector<Engine::GameObject*> conePool_;  // a stack: the back is the top
  Engine::GameObject* cones_ = nullptr;
};

}  // namespace Ostrel
