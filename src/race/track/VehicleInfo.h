// A rider's place on the road. The rider writes its pose (Position, Forward); the road fills in
// the nearest frame, the heading relative to the road, the lateral deviation in half road widths
// and the off-road and disqualified flags.
#pragma once

#include "platform/core/Math.h"
#include "race/track/Frame.h"

namespace Ostrel {

class IPhysicsInfo;  // the motorcycle body, defined with the riders

class IVehicleInfo {
 public:
  virtual ~IVehicleInfo() = default;
  // World position at the last update.
  virtual Engine::Vector3 Position() const = 0;
  virtual void setPosition(const Engine::Vector3& p) = 0;
  // Unit forward direction at the last update.
  virtual Engine::Vector3 Forward() const = 0;
  virtual void setForward(const Engine::Vector3& f) = 0;
  // Frame whose centre point is nearest; owned by the road. None before the first placement.
  virtual const Ostrel::Frame* Frame() const = 0;
  virtual void setFrame(const Ostrel::Frame* f) = 0;
  // Heading relative to the road in degrees, (-180, 180]; positive towards the inner edge.
  virtual float Angle() const = 0;
  virtual void setAngle(float a) = 0;
  // Lateral offset in half road widths: +1 inner edge, -1 outer edge.
  virtual float Deviation() const = 0;
  virtual void setDeviation(float d) = 0;
  virtual bool IsOffRoad() const = 0;
  virtual void setIsOffRoad(bool b) = 0;
  virtual bool IsDisqualified() const = 0;
  virtual void setIsDisqualified(bool b) = 0;
};

class VehicleInfo final : public IVehicleInfo {
 public:
  Engine::Vector3 Position() const override { return position_; }
  void setPosition(const Engine::Vector3& p) override { position_ = p; }
  Engine::Vector3 Forward() const override { return forward_; }
  void setForward(const Engine::Vector3& f) override { forward_ = f; }
  const Ostrel::Frame* Frame() const override { return frame_; }
  void setFrame(const Ostrel::Frame* f) override { frame_ = f; }
  float Angle() const override { return angle_; }
  void setAngle(float a) override { angle_ = a; }
  float Deviation() const override { return deviation_; }
  void setDeviation(float d) override { deviation_ = d; }
  bool IsOffRoad() const override { return isOffRoad_; }
  void setIsOffRoad(bool b) override { isOffRoad_ = b; }
  bool IsDisqualified() const override { return isDisqualified_; }
  void setIsDisqualified(bool b) override { isDisqualified_ = b; }

  // The vehicle's body, set once when the rider initialises.
  void setPhysicsInfo(IPhysicsInfo* physics) { physicsInfo_ = physics; }
  IPhysicsInfo* physicsInfo() const { return physicsInfo_; }

 private:
  Engine::Vector3 position_;
  Engine::Vector3 forward_;
  const Ostrel::Frame* frame_ = nullptr;
  float angle_ = 0;
  float deviation_ = 0;
  bool isOffRoad_ = false;
  bool isDisqualified_ = false;
  IPhysicsInfo* physicsInfo_ = nullptr;
};

}  // namespace Ostrel
