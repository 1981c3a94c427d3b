#include "scenes/RideScene.h"

#include "game/GameLayers.h"
#include "scenes/RaceRoadFit.h"
#include "scenes/RaceScene.h"

namespace Ostrel::Scenes {

RideScene BuildRideScene(Engine::World& world, const RaceSettings& settings, const std::string& roadFile) {
  Ostrel::GameLayer::registerLayerNames(world.layers());
  world.time().setFixedDeltaTime(settings.fixedDeltaTime);
  RoadObjectSettings rs;
  rs.spawnCones = false;
  rs.vergeWidth = settings.road.vergeWidth;
  rs.barrierHeight = settings.road.barrierHeight;
  RideScene scene;
  const std::string file = roadFile.empty() ? settings.roadPath() : roadFile;
  const std::string text = Road::ReadVertexDataFile(file);
  const RaceRoadFit fit = FitRaceToRoad(text, file, settings, 1);
  scene.road = BuildRoadObject(world, text, file, rs);
  scene.road.road->AgentSpacing = fit.agentSpacing;
  RaceSceneOptions o;
  o.riders = 1;
  o.cones = false;
  // The keyboard drives it; its tracking record feeds the HUD's angle and deviation.
  o.behaviourType = Engine::Agents::BehaviourType::HeuristicOnly;
  o.behaviourName = "Ride";
  scene.rider = &BuildMotorcycle(world, settings, *scene.road.road, "Motorcycle", o);
  // A person rides it: the keys act at every step, not at the race's decision period.
  scene.rider->behaviour.decisionPeriod = 1;
  scene.rider->behaviour.decisionOffset = 0;
  return scene;
}

}  // namespace Ostrel::Scenes
