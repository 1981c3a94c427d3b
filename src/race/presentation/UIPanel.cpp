/*
 * Feeds a rider's HUD each frame from two sources: the body and its wheels give speed, torques and
 * steering, and a tracking record gives heading and deviation. Awake settles which motorcycle is
 * shown, and Update needs that body and all the bars to be present.
 */
#include "race/presentation/UIPanel.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/ui/Graphic.h"
#include "race/agents/ArcadePhysics.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/presentation/UIBar.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel {

using Engine::require;

int UIPanel::Kph(float v) {
  // nearbyint rounds in the current mode, which is to-nearest-even unless someone changed it.
  const int mode = std::fegetround();
  // The rounding mode belongs to the whole thread, so the caller's mode is put back after the one
  // rounding that needs this one.
  std::fesetround(FE_TONEAREST);
  const int kph = static_cast<int>(std::nearbyint(v * 3.6f));
  std::fesetround(mode);
  return kph;
}

std::string UIPanel::Labels(float v) {
  return "THROTTLE\nSTEERING\nREAR BRAKE\nFRONT BRAKE\n\nSPEED " + std::to_string(Kph(v)) +
         " kph\nANGLE\nDEVIATION";
}

// Without a record set, physics is replaced by the agent's own body, even if the scene had filled
// it in.
void UIPanel::Awake() {
  if (info) return;
  if (!agent) {
    std::vector<MotorcycleAgent*> agents = world().findObjectsOfType<MotorcycleAgent>();
    agent = Engine::requireAt(agents, 0, "active MotorcycleAgents");
  }
  physics = agent->getComponent<ArcadePhysics>();
}

void UIPanel::Update() {
  ArcadePhysics& body = require(physics, "UIPanel.physics");
  VexaWheel::VexaWheelComponent& rear = require(body.WheelR, "ArcadePhysics.WheelR");
  VexaWheel::VexaWheelComponent& front = require(body.WheelF, "ArcadePhysics.WheelF");
  // The cap serves label and bar alike: 35 m/s shows as 126 kph and a full bar, 17.5 m/s puts the
  // bar at 0, and standing still at -1.
  const float v = std::min(body.Velocity().magnitude(), 35.0f);
  require(text, "UIPanel.text").setText(Labels(v));
  require(speed, "UIPanel.speed").SetValue(v / 17.5f - 1.0f);
  require(throttle, "UIPanel.throttle").SetValue(rear.NormMotorTorque());
  require(steering, "UIPanel.steering").SetValue(front.NormSteer());
  require(rearBrake, "UIPanel.rearBrake").SetValue(rear.NormBrakeTorque());
  require(frontBrake, "UIPanel.frontBrake").SetValue(front.NormBrakeTorque());
  const IVehicleInfo& record = info ? *info : require(agent, "UIPanel.agent").Info();
  require(deviation, "UIPanel.deviation").SetValue(std::clamp(record.Deviation(), -1.0f, 1.0f));
  require(angle, "UIPanel.angle").SetValue(record.Angle() / 90.0f);
}

}  // namespace Ostrel
