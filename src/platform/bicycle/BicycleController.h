// An arcade bicycle on one rigid body (a sphere at the wheels' contact height is enough for
// the course). Each fixed step it reads its BicycleInput and, while on the ground, drives the
// rear wheel with a torque of pedal × pedallingPower (above 0.9 the stronger mode gives
// 1.2 × pedallingPower whatever the pedal value), brakes, steers by turning its heading with
// speed, and keeps its tyres from sliding sideways. Rotation is owned here, not by physics:
// the body keeps its heading, pitches with the ground and leans into turns. Ridden into a wall
// (a rail), the heading turns along the wall, so the bicycle slides on along it.
//
// Requests act once each: a restart on the step its flag comes up, however long the flag stays
// up; a reverse toggle (at a standstill) when the record is read, once per rendered frame in
// Update, so it neither depends on how many physics steps a frame runs nor repeats within one.
#pragma once

#include <vector>
#include "platform/core/Component.h"
#include "platform/core/Layers.h"

#include "platform/core/Math.h"

namespace Engine {

class BicycleInput;
class NavMeshAgent;
class Rigidbody;

class BicycleController : public Component {
 public:
  BicycleInput* input = nullptr;
  float pedallingPower = 10.0f;    // N m at the rear wheel for full proportional pedalling
  float wheelRadius = 0.35f;       // m
  float gearRatio = 8.0f;          // wheel torque per pedal torque
  float brakeForce = 600.0f;       // N at the rear contact
  float maxSteerRate = 70.0f;      // deg/s of heading at full steer and walking speed or more
  float airDrag = 2.5f;            // N per (m/s)^2
  float rollingResistance = 8.0f;  // N per m/s
  float sideGrip = 0.6f;           // share of sideways velocity removed per step on the ground
  float groundProbe = 0.35f;       // m below the body's contact sphere that still counts as ground
  float contactRadius = 0.4f;      // m, the body's contact sphere around its origin
  float reverseShare = 0.4f;       // drive in reverse mode, share of forward
  // deg/s the heading turns along a wall it is pedalled or rolled into. Pressed into a wall the
  // bicycle would stand still, and steering needs speed: without this it could never get away.
  float wallTurnRate = 240.0f;
  // What the ground ray sees (triggers never count); a scene leaves its riders out of it.
  int32_t groundMask = Layer::DefaultRaycastLayers;
  // When set and enabled with a path, steering follows the agent's corners and the speed stays
  // below the agent's speed; the pedal still sets the drive.
  NavMeshAgent* navigator = nullptr;

  bool isGrounded() const { return grounded_; }
  bool reverseMode() const { return reverse_; }
  float heading() const { return heading_; }
  // Speed along the heading, m/s (negative backwards).
  float forwardSpeed() const { return forwardSpeed_; }
  // Rear brake on while rolling on the ground: the skid marks draw.
  bool isSkidding() const { return skidding_; }
  // Normal of the ground under the wheels (up while airborne).
  const Vector3& groundNormal() const { return groundNormal_; }
  // Where and how it started; restarts return here.
  void setSpawnPose(const Vector3& p, float headingDeg);
  // Back at the spawn pose, at rest.
  void fullRestart();
  // Upright where it is, at rest.
  void restart();

  void Start() override;
  void FixedUpdate() override;
  void Update() override;
  OSTREL_CLONEABLE(BicycleController)

 private:
  void applyPose(Rigidbody& rb, float dt);
  // Turns the heading along a wall just ahead that the bicycle is pushed into; true if it did.
  bool turnAlongWall(const Vector3& pos, const Vector3& velocity, float pedal, float steer, float dt);
  // A walker carrying the bicycle (a scripted jump) owns the pose until its walk ends.
  bool carriedByWalker() const;
  float heading_ = 0, pitch_ = 0, lean_ = 0;
  float forwardSpeed_ = 0;
  bool grounded_ = false, skidding_ = false, reverse_ = false;
  bool spawnSet_ = false;
  bool restartWas_ = false, fullRestartWas_ = false;  // the flags at the last step
  Vector3 spawnPos_;
  float spawnHeading_ = 0;
  Vector3 groundNormal_ = Vector3::up();
};

// Marks left where a bicycle skids: points in world space with the ground normal under them, in
// strokes, oldest dropped first. Disabling it stops new marks; the viewer draws the strokes.
class SkidMarks : public Component {
 public:
  BicycleController* bicycle = nullptr;  // none: the controller on this object
  int maxPoints = 512;
  float minSpacing = 0.25f;  // m between marks of one stroke
  float width = 0.06f;       // m across a stroke, the tyre's width
  struct Mark {
    Vector3 point;
    Vector3 normal;
    bool strokeStart;  // the tyre started skidding here: no stroke joins it to the mark before
  };
  const std::vector<Mark>& marks() const { return marks_; }
  void Update() override;
  void OnDisable() override { drawing_ = false; }
  OSTREL_CLONEABLE(SkidMarks)

 private:
  std::vector<Mark> marks_;
  bool drawing_ = false;
};

}  // namespace Engine
