/*
 * Builds the road from JSON vertex data and answers questions about places on it. The text is
 * parsed and checked, the two edges are averaged into a centre line, and each cross-section
 * becomes a frame; queries, vehicle tracking and cone placing all work from those frames.
 * Initialize must succeed before the queries, which otherwise throw. Road data errors are raised
 * as RoadDataError through one helper, naming the source and, where there is one, the array entry.
 */
#include "race/track/Road.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/ConfigError.h"
#include "platform/core/Files.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"

namespace Ostrel {

using Engine::GameObject;
using Engine::Quaternion;
using Engine::Vector3;

namespace {

[[noreturn]] void fail(std::string_view source, const std::string& what) {
  throw RoadDataError("road vertex data \"" + std::string(source) + "\": " + what);
}

std::string at(const char* array, size_t i) { return std::string(array) + "[" + std::to_string(i) + "]"; }

// The frame build, into the caller's spline and frames. Every way the data can fail to give a
// usable frame (no forward, no width, no up) is reported with the cross-section's index.
void buildTrack(const Road::VertexData& data, const Vector3& origin, std::string_view source, Spline& centre,
                std::vector<Frame>& frames) {
  // The inner edge sets the number of cross-sections; surplus outer vertices are ignored.
  const size_t n = data.innerVertices.size();
  Spline inner(1), outer(1);
  for (size_t i = 0; i < n; ++i) {
    inner.AddControlPoint(origin + data.innerVertices[i]);
    outer.AddControlPoint(origin + data.outerVertices[i]);
  }
  inner.GenerateSplinePoints();
  outer.GenerateSplinePoints();

  centre = Spline(1);
  for (size_t i = 0; i < n; ++i)
    centre.AddControlPoint((inner.splinePoints()[i].Position() + outer.splinePoints()[i].Position()) * 0.5f);
  centre.GenerateSplinePoints();

  frames.assign(n, Frame{});
  // All positions are set before any frame is finalized, because each one reads the position of
  // the next. The last frame takes frame 0 as its next, which closes the loop.
  for (size_t i = 0; i < n; ++i) frames[i] = Frame::FromLocation(centre.splinePoints()[i]);
  for (size_t i = 0; i < n; ++i) {
    const size_t next = (i + 1) % n;
    const Vector3 orthogonal = inner.splinePoints()[i].Position() - outer.splinePoints()[i].Position();
    Frame& f = frames[i];
    f.Finalize(orthogonal, frames[next]);
    // Up is the cross product of Forward and Right, so it is zero whenever either of them is.
    // Testing it last makes the message name the real cause.
    if (f.Right() == Vector3::zero())
      fail(source, at("innerVertices", i) + " and " + at("outerVertices", i) +
                       " coincide: zero road width at cross-section " + std::to_string(i));
    if (f.Forward() == Vector3::zero())
      fail(source, "cross-sections " + std::to_string(i) + " and " + std::to_string(next) + " (" +
                       at("innerVertices", i) + "/" + at("outerVertices", i) + " and [" +
                       std::to_string(next) + "]) have the same centre point: a cross-section is repeated");
    if (f.Up() == Vector3::zero())
      fail(source, "cross-section " + std::to_string(i) + " (" + at("innerVertices", i) + " to " +
                       at("outerVertices", i) + ") runs along the road, not across it");
  }
}

Vector3 readVertex(const nlohmann::json& v, const char* array, size_t i, std::string_view source) {
  if (!v.is_object()) fail(source, at(array, i) + " is not an object with \"x\", \"y\" and \"z\"");
  Vector3 out;
  const char* names[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    auto it = v.find(names[k]);
    if (it == v.end()) fail(source, at(array, i) + " has no \"" + names[k] + "\"");
    if (!it->is_number()) fail(source, at(array, i) + "." + names[k] + " is not a number");
    const double d = it->get<double>();
    // Both widths are tested because a number such as 1e39 is finite as a double but not as a
    // float.
    const float f = static_cast<float>(d);
    if (!std::isfinite(d) || !std::isfinite(f))
      fail(source, at(array, i) + "." + names[k] + " is not a finite number (" + it->dump() + ")");
    out[k] = f;
  }
  return out;
}

std::vector<Vector3> readArray(const nlohmann::json& doc, const char* array, std::string_view source) {
  auto it = doc.find(array);
  if (it == doc.end()) fail(source, std::string("missing array \"") + array + "\"");
  if (!it->is_array()) fail(source, std::string("\"") + array + "\" is not an array");
  std::vector<Vector3> out;
  out.reserve(it->size());
  for (size_t i = 0; i < it->size(); ++i) out.push_back(readVertex((*it)[i], array, i, source));
  return out;
}

}  // namespace

// --- vertex data ---

Road::VertexData Road::VertexData::FromJson(std::string_view text, std::string_view source,
                                            const Vector3& origin) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {  // syntax, and numbers out of range
    // Keep the reader's position text, drop its "[json.exception...]" tag.
    std::string what = e.what();
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    fail(source, "not valid JSON: " + what);
  }
  if (!doc.is_object())
    fail(source, "the text is not a JSON object with \"innerVertices\" and \"outerVertices\"");
  VertexData data;
  data.innerVertices = readArray(doc, "innerVertices", source);
  data.outerVertices = readArray(doc, "outerVertices", source);
  // Syntax and types are settled by now; this call adds the checks on counts and geometry, so data
  // returned from here has already passed a trial build.
  data.Check(source, origin);
  return data;
}

void Road::VertexData::Check(std::string_view source, const Vector3& origin) const {
  const size_t n = innerVertices.size();
  if (outerVertices.size() < n)
    fail(source, "outerVertices has " + std::to_string(outerVertices.size()) + " entries, fewer than the " +
                     std::to_string(n) + " of innerVertices (one outer vertex per cross-section)");
  if (n < static_cast<size_t>(minCrossSections))
    fail(source, "innerVertices has " + std::to_string(n) + " cross-sections; a road needs at least " +
                     std::to_string(minCrossSections));
  for (const auto* arr : {&innerVertices, &outerVertices})
    for (size_t i = 0; i < n; ++i)
      if (!(*arr)[i].isFinite())
        fail(source, at(arr == &innerVertices ? "innerVertices" : "outerVertices", i) + " is not finite");
  // A trial build whose result is dropped: it runs only for the errors it raises. The origin
  // matters because vertices are shifted by it in float, and two points that differ near zero can
  // become equal far away from it.
  Ostrel::Spline centre(1);
  std::vector<Frame> frames;
  buildTrack(*this, origin, source, centre, frames);
}

// --- road ---

std::string Road::ReadVertexDataFile(const std::string& path) {
  try {
    return Engine::readFileLimited(path, kMaxVertexDataFileBytes, "road file");
  } catch (const Engine::FileError& e) {
    fail(path, e.reason());
  }
}

// This replaces only the text. Frames already built stay as they are, and Initialize does nothing
// on a built road.
void Road::LoadVertexDataFile(const std::string& path) {
  vertexData = ReadVertexDataFile(path);
  vertexDataName = path;
}

void Road::Initialize() {
  if (built_) return;
  // Checked before building so that a road that cannot lay out its cones stays unbuilt and
  // the next Initialize tries again, instead of a built road that never gets cones.
  if (spawnCones) Engine::require(conePrefab, "Road.conePrefab (spawnCones is on)");
  // Frames come first because cones are placed on them, and InitCones must make the parent object
  // that RandomizeCones looks through.
  GenerateFrames();
  if (spawnCones) {
    InitCones();
    RandomizeCones();
  }
}

void Road::GenerateFrames() {
  const Vector3 origin = transform().position();
  VertexData data = VertexData::FromJson(vertexData, vertexDataName, origin);
  Ostrel::Spline centre(1);
  std::vector<Ostrel::Frame> frames;
  buildTrack(data, origin, vertexDataName, centre, frames);
  // Nothing is stored until the whole build has succeeded.
  index2Deg_ = 360.0f / static_cast<float>(frames.size());
  spline_ = std::move(centre);
  frames_ = std::move(frames);
  vertexRecord_ = std::move(data);
  // Must be set before the distances are worked out, since DistancesFrom and GetFrame both refuse
  // an unbuilt road.
  built_ = true;
  along_ = DistancesFrom(0);
}

void Road::requireBuilt(const char* what) const {
  if (!built_)
    throw Engine::ConfigError(std::string("Road.") + what + ": the road has no frames (not initialised)");
}

// With 1000 frames, index 1005 gives frame 5, so callers may look ahead across the start line.
// Below -1000 it throws. The reference points into frames_ and is good only until the frames are
// built again.
const Frame& Road::GetFrame(int index) const {
  requireBuilt("GetFrame");
  const int n = static_cast<int>(frames_.size());
  if (index < -n)
    throw Engine::ConfigError("Road.GetFrame: index " + std::to_string(index) + " is below -" +
                              std::to_string(n));
  return frames_[static_cast<size_t>(Engine::Mathf::wrapIndex(index, n))];
}

// Scans every frame, so it needs no earlier place on the road, unlike UpdateInfo. Of two equally
// near frames the lower index wins.
const Frame& Road::NearestFrame(const Engine::Vector3& position) const {
  requireBuilt("NearestFrame");
  const Frame* best = &frames_.front();
  float bestDist = (best->Position() - position).sqrMagnitude();
  for (const Frame& f : frames_) {
    const float d = (f.Position() - position).sqrMagnitude();
    if (d < bestDist) {
      bestDist = d;
      best = &f;
    }
  }
  return *best;
}

// Running sum with one entry more than there are frames: gaps of 2, 3 and 4 m give 0, 2, 5, 9, and
// the last entry is the full lap. Extents are half sizes, hence the factor 2.
std::vector<double> Road::DistancesFrom(int from) const {
  requireBuilt("DistancesFrom");
  const int n = frameCount();
  std::vector<double> d(static_cast<size_t>(n) + 1, 0.0);
  for (int k = 0; k < n; ++k)
    d[static_cast<size_t>(k) + 1] = d[static_cast<size_t>(k)] + 2.0 * GetFrame(from + k).Bounds().extents.z;
  return d;
}

double Road::AlongRoad(const Ostrel::Frame& frame, const Vector3& position) const {
  requireBuilt("AlongRoad");
  return along_[static_cast<size_t>(frame.Index())] + frame.LocalPosition(position).z;
}

double Road::LapLength() const {
  requireBuilt("LapLength");
  return along_.back();
}

// On a lap of 1000 m, 700 becomes -300 and -600 becomes 400, while exactly 500 stays. At most one
// lap is added or taken away, so the input must be within one and a half laps of zero.
double Road::ShorterWayRound(double d) const {
  const double lap = LapLength();
  if (d < -lap / 2) d += lap;
  if (d > lap / 2) d -= lap;
  return d;
}

const Frame& Road::UpdateInfo(IVehicleInfo& info) const {
  requireBuilt("UpdateInfo");
  const Ostrel::Frame* last = info.Frame();
  if (!last)
    throw Engine::ConfigError("Road.UpdateInfo: the vehicle has no frame yet (place it on the road first)");
  // The last known frame's index goes into the search. The resulting point index also fits
  // frames_, as both were made from the same centre points.
  const Spline::Point& point = spline_.GetClosestPoint(info.Position(), last->Index());
  return UpdateInfo(info, frames_[static_cast<size_t>(point.Index())], disqualifyThreshold);
}

// Works on the frame it is given, without a search, and leaves the vehicle pointing at that frame,
// so the frame must outlive that use.
const Frame& Road::UpdateInfo(IVehicleInfo& info, const Ostrel::Frame& frame, float disqualifyThresh) const {
  info.setFrame(&frame);

  // Heading: the vehicle's forward laid into the road's plane, measured from the road's forward
  // about the road's up; exactly backwards counts as +180.
  const Vector3 f = info.Forward();
  const Vector3 u = frame.Up();
  const float uu = Vector3::dot(u, u);
  const Vector3 v = uu > 0 ? f - u * (Vector3::dot(f, u) / uu) : f;
  const Vector3& roadForward = frame.Forward();
  const float lengths = roadForward.sqrMagnitude() * v.sqrMagnitude();
  float angle = 0;
  // A vehicle pointing straight along the road's up has no heading in the plane and gets 0. The
  // clamp stops rounding from pushing the cosine past 1, where acos gives NaN.
  if (lengths >= 1e-15f)
    angle = std::acos(Engine::Mathf::clamp(Vector3::dot(roadForward, v) / std::sqrt(lengths), -1.0f, 1.0f)) *
            Engine::Mathf::Rad2Deg;
  info.setAngle(angle * Engine::Mathf::sign(Vector3::dot(u, Vector3::cross(roadForward, v))));

  const Vector3 local = frame.LocalPosition(info.Position());
  // Measured in half widths: on a 10 m road, 3 m towards the inner edge gives 0.6, and 6 m the
  // other way gives -1.2, which is off the road.
  const float deviation = local.x / frame.Bounds().extents.x;
  info.setDeviation(deviation);
  info.setIsOffRoad(std::fabs(deviation) > 1.0f);
  info.setIsDisqualified(std::fabs(deviation) > disqualifyThresh);
  return frame;
}

// --- cones ---

void Road::OnReset() {
  requireBuilt("OnReset");
  // Drawn before the cones from the same generator, so swapping the two would change the layouts a
  // given seed produces.
  InitAgentOffset = world().random().range(0, frameCount());
  if (spawnCones) RandomizeCones();
}

void Road::InitCones() {
  conePool_.clear();
  cones_ = &world().createObject("Cones", &transform());
}

void Road::RandomizeCones() {
  // Every cone ever made is a child of "Cones": put each back in the pool exactly once. The
  // first child ends on top, so cones are reused in the order they were made.
  conePool_.clear();
  const auto& children = Engine::require(cones_, "Road.cones").transform().children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    GameObject& cone = (*it)->gameObject();
    cone.setActive(false);
    conePool_.push_back(&cone);
  }

  Engine::Random& random = world().random();
  // Counted in frames, not metres. Drawing 200 and then 6 puts a group on frames 200 to 230, and
  // the next gap is counted from 230. The limit is tested after placing, so the last group can lie
  // beyond 4000; GetFrame wraps it round the road.
  int sum = 0;
  do {
    sum += random.range(100, 400);
    const int count = random.range(5, 10);
    AddCones(sum, count, 5);
    sum += count * 5;
  } while (sum < 4000);
}

// Places length + 1 cones, as both ends are included: length 5 and spacing 5 give cones at offsets
// 0, 5, 10, 15, 20 and 25. The side is drawn before the early return, so a refused group still
// uses up one random number.
void Road::AddCones(int startIndex, int length, int spacing) {
  Engine::Random& random = world().random();
  const float side = Engine::Mathf::sign(random.value() - 0.5f);
  const int total = length * spacing;
  // A spacing of 0 or less would never reach the end of the group.
  if (total < 0 || spacing <= 0) return;
  for (int s = 0; s <= total; s += spacing) {
    const Frame& frame = GetFrame(startIndex + s);
    // A group of one cone (total 0) stands where a group starts, not at 0 / 0.
    const float b =
        total > 0 ? std::sin(Engine::Mathf::PI * static_cast<float>(s) / static_cast<float>(total)) : 0.0f;
    GameObject* cone;
    if (!conePool_.empty()) {
      cone = conePool_.back();
      conePool_.pop_back();
    } else {
      // New cones are made under the "Cones" object, which is how the next RandomizeCones finds
      // them for reuse.
      cone = &world().instantiate(Engine::require(conePrefab, "Road.conePrefab"), &cones_->transform());
    }
    // The group bows across the road: with a half width of 5 m and side 1, its ends stand at 4 m
    // and its middle, where b is 1, at -1.5 m, just past the centre line.
    const float lateral = (0.8f - 1.1f * b) * frame.Bounds().extents.x * side;
    const Vector3 position = frame.Position() + frame.Right() * lateral + frame.Up() * 0.5f;
    const Quaternion rotation = Quaternion::euler(0, static_cast<float>(random.range(-180, 180)), 0);
    // Posed before it is switched on, so physics takes it up at its new place.
    cone->transform().setPositionAndRotation(position, rotation);
    cone->setActive(true);
    // A reused cone would keep the motion it had when it was knocked away; a placed cone
    // stands still, and asleep, so that a layout costs the physics step nothing until hit.
    if (auto* body = cone->getComponent<Engine::Rigidbody>()) {
      body->setVelocity(Vector3::zero());
      body->setAngularVelocity(Vector3::zero());
      body->sleep();
    }
  }
}

}  // namespace Ostrel
