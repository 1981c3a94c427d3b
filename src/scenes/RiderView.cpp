#include "scenes/RiderView.h"

#include <algorithm>

#include "scenes/RoadScenery.h"

#include "platform/audio/AudioSource.h"
#include "platform/effects/ParticleSystem.h"
#include "platform/physics/Colliders.h"
#include "platform/render/MeshRenderer.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "race/agents/ArcadePhysics.h"
#include "race/presentation/FX.h"
#include "race/presentation/FollowCam.h"
#include "race/presentation/PoseBlend.h"
#include "race/presentation/UIBar.h"
#include "race/presentation/UIPanel.h"
#include "scenes/RaceHud.h"
#include "scenes/RiderCamera.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel::Scenes {

using Engine::Color;
using Engine::GameObject;
using Engine::MeshRenderer;
using Engine::Quaternion;
using Engine::Vector3;

namespace {

// Draws the collider's own vertices and triangles, so the visible ground matches the surface that
// the physics uses.
MeshRenderer& meshLike(GameObject& obj, const Engine::MeshCollider& c, const Color& color) {
  auto& r = obj.addComponent<MeshRenderer>();
  r.setMesh(c.vertices(), c.triangles());
  r.color = color;
  r.castShadows = false;  // ground: it only receives
  return r;
}

const Color kShirts[] = {{0.9f, 0.9f, 0.2f, 1}, {0.95f, 0.95f, 0.95f, 1}, {0.1f, 0.1f, 0.1f, 1},
                         {0.2f, 0.8f, 0.9f, 1}, {0.95f, 0.5f, 0.7f, 1},   {0.3f, 0.3f, 0.9f, 1},
                         {0.9f, 0.3f, 0.1f, 1}, {0.4f, 0.9f, 0.4f, 1}};
const Color kPaints[] = {{0.85f, 0.1f, 0.1f, 1},  {0.1f, 0.35f, 0.9f, 1}, {0.1f, 0.7f, 0.2f, 1},
                         {0.95f, 0.75f, 0.1f, 1}, {0.6f, 0.2f, 0.8f, 1},  {0.95f, 0.45f, 0.1f, 1},
                         {0.1f, 0.75f, 0.8f, 1},  {0.9f, 0.9f, 0.9f, 1}};

// The looping sources start silent: the effects set their volume every frame. The landing
// thuds are one-shots at the source's volume times the landing's scale, so their source stays
// at full volume.
Engine::AudioSource& sound(Engine::World& world, GameObject& parent, const char* name,
                           const std::shared_ptr<const Engine::AudioClip>& clip, bool loop) {
  GameObject& o = world.createObject(name, &parent.transform());
  auto& s = o.addComponent<Engine::AudioSource>();
  s.clip = clip;
  s.loop = loop;
  // Loops run from the start and are heard once their volume rises; the one-shots wait until
  // something plays them.
  s.playOnAwake = loop;
  s.setVolume(loop ? 0.0f : 1.0f);
  s.spatialBlend = 1;
  s.minDistance = 8;
  return s;
}

// Every box gets its RectTransform here, which is why callers can use getComponent's result
// without a null check.
GameObject& uiBox(Engine::World& world, Engine::Transform* parent, const char* name) {
  GameObject& o = world.createObject(name, parent);
  o.addComponent<Engine::RectTransform>();
  return o;
}

// Works on a copy of the samples, so the clip passed in keeps its level for anyone else holding
// it. A gain of 0.45 turns a sample of 0.8 into 0.36.
std::shared_ptr<const Engine::AudioClip> scaled(const std::shared_ptr<const Engine::AudioClip>& clip,
                                                float gain) {
  std::vector<float> s = clip->samples();
  for (float& v : s) v *= gain;
  return std::make_shared<Engine::AudioClip>(clip->name(), clip->frequency(), std::move(s));
}

}  // namespace

RiderClips RiderClips::Make() {
  RiderClips c;
  // The low-load hum sits well below the engine under load, so opening the throttle is heard
  // as louder even while the effects cross-fade the two.
  c.engineLow = scaled(Engine::AudioClip::engine("EngineLow", 42, 10), 0.45f);
  c.engineHigh = Engine::AudioClip::engine("EngineHigh", 96, 8);
  c.skid = Engine::AudioClip::noise("Skid", 900, 5000, 1.0f, 44100, 7);
  c.brake = Engine::AudioClip::noise("Brake", 2500, 9000, 1.0f, 44100, 11);
  c.thud = Engine::AudioClip::thump("Thud");
  return c;
}

void DressRoad(Engine::World& world, const RoadObject& road) {
  (void)world;
  if (road.surface)
    if (auto* c = road.surface->getComponent<Engine::MeshCollider>())
      meshLike(*road.surface, *c, {0.2f, 0.2f, 0.22f, 1});
  if (road.verges)
    if (auto* c = road.verges->getComponent<Engine::MeshCollider>())
      meshLike(*road.verges, *c, {0.36f, 0.55f, 0.3f, 1});
  if (road.barriers)
    for (Engine::Transform* t : road.barriers->transform().children())
      if (auto* b = t->gameObject().getComponent<Engine::BoxCollider>()) {
        auto& r = t->gameObject().addComponent<MeshRenderer>();
        r.size = b->size();
        r.offset = b->center();
        r.color = {0.8f, 0.8f, 0.82f, 1};
      }
  auto dressCone = [](GameObject& cone) {
    if (cone.getComponent<MeshRenderer>()) return;
    auto& r = cone.addComponent<MeshRenderer>();
    r.primitive = Engine::Primitive::Cone;
    r.model = "cone";
    if (auto* b = cone.getComponent<Engine::BoxCollider>()) {
      r.size = {b->size().x * 1.2f, b->size().y, b->size().x * 1.2f};
      r.offset = b->center();
    }
    r.color = {1.0f, 0.45f, 0.05f, 1};
  };
  if (road.coneTemplate) dressCone(*road.coneTemplate);
  // Cones laid out before the look was given (a scene that builds its road at once) get it too.
  if (road.road && road.road->conesParent())
    for (Engine::Transform* t : road.road->conesParent()->transform().children()) dressCone(t->gameObject());
}

FX& DressMotorcycle(Engine::World& world, MotorcycleAgentBasic& agent, const RiderClips& clips) {
  GameObject& root = agent.gameObject();
  // The rider: a torso and head (model parts around their pivots, hips and neck) that lean into
  // the steering, in a shirt of their own; the legs stay on the seat ("Rider", at the hips).
  const Vector3 seat = root.transform().find("Rider") ? root.transform().find("Rider")->localPosition()
                                                      : Vector3{0, 1.0f, -0.2f};
  GameObject& torso = world.createObject("Torso", &root.transform());
  torso.transform().setLocalPosition(seat);
  auto& torsoPose = torso.addComponent<PoseBlend>();
  torsoPose.rotations = {Quaternion::euler(15, 0, 0), Quaternion::euler(15, 0, 25),
                         Quaternion::euler(15, 0, -25)};
  auto& shirt = torso.addComponent<MeshRenderer>();
  shirt.primitive = Engine::Primitive::Capsule;
  shirt.size = {0.42f, 0.8f, 0.42f};
  shirt.offset = {0, 0.35f, 0};
  shirt.model = "rider";
  shirt.modelNode = "Torso";
  shirt.sharedMaterials.assign(7, Engine::Material{"Skin", {0.9f, 0.75f, 0.6f, 1}});
  shirt.colorSlot = FX::shirtSlot;
  GameObject& head = world.createObject("Head", &torso.transform());
  head.transform().setLocalPosition({0, 0.85f, 0.0f});
  auto& headPose = head.addComponent<PoseBlend>();
  headPose.rotations = {Quaternion::identity(), Quaternion::euler(0, -10, 10), Quaternion::euler(0, 10, -10)};
  auto& helmet = head.addComponent<MeshRenderer>();
  helmet.primitive = Engine::Primitive::Sphere;
  helmet.size = Vector3::one() * 0.32f;
  helmet.color = {0.1f, 0.1f, 0.1f, 1};
  helmet.model = "rider";
  helmet.modelNode = "Head";

  GameObject& fxObj = world.createObject("FX", &root.transform());
  auto& fx = fxObj.addComponent<FX>();
  fx.motor1 = &sound(world, fxObj, "Motor1", clips.engineLow, true);
  fx.motor2 = &sound(world, fxObj, "Motor2", clips.engineHigh, true);
  fx.tires1 = &sound(world, fxObj, "Tires1", clips.skid, true);
  fx.tires2 = &sound(world, fxObj, "Tires2", clips.brake, true);
  // Trained riders keep a light touch on the brakes much of the time, and the braking noise's
  // volume grows with it in proportion: a tenth of the brake at 25 m/s is already a fifth of full
  // volume, and a field of such hisses sums to nearly the engines' level. Heard through the
  // square of its volume, a full stop sounds as loud as before and a touch at volume 0.2 14 dB lower.
  fx.tires2->volumeCurve = 2;
  fx.thud1 = &sound(world, fxObj, "Thud1", clips.thud, false);
  fx.thud2 = &sound(world, fxObj, "Thud2", clips.thud, false);
  fx.setMaterials = true;
  fx.shirt = &shirt;
  // Paint on the frame and on the fork (headlight shell, mudguard).
  for (const char* part : {"Frame", "SteerWheelF"})
    if (Engine::Transform* t = root.transform().find(part))
      if (auto* r = t->gameObject().getComponent<MeshRenderer>()) fx.paint.push_back(r);
  for (const Color& c : kShirts) fx.shirtMaterials.push_back({"Shirt", c});
  for (const Color& c : kPaints) fx.paintMaterials.push_back({"Paint", c});

  // Tyre smoke behind the rear contact patch.
  GameObject& smoke = world.createObject("TyreSmoke", &fxObj.transform());
  if (auto* body = root.getComponent<ArcadePhysics>(); body && body->WheelR)
    smoke.transform().setLocalPosition(Vector3{0, 0.1f, body->WheelR->transform().localPosition().z});
  smoke.addComponent<Engine::ParticleSystem>();
  return fx;
}

namespace {

// The follow camera's place straight behind its target's heading, at the leash's length.
void placeBehind(FollowCam& follow) {
  const Engine::Transform& t = *follow.target;
  Vector3 ahead = t.forward();
  ahead.y = 0;
  if (ahead.sqrMagnitude() < 1e-6f) ahead = Vector3::forward();  // pointing straight up or down
  follow.transform().setPosition(t.position() - ahead.normalized() * follow.distance +
                                 Vector3{0, follow.camOffset, 0});
}

// Riders take their start pose when they initialise, after the camera is built: the first
// frame puts the camera behind the target's heading again, and from there the follow rule
// (which leaves a camera within reach where it is) takes over.
class StartBehind : public Engine::Component {
 public:
  FollowCam* follow = nullptr;
  void LateUpdate() override {
    if (follow && follow->target && follow->enabled()) {
      placeBehind(*follow);
      follow->LateUpdate();  // the height and the view of this frame
    }
    setEnabled(false);
  }
  OSTREL_CLONEABLE(StartBehind)
};

}  // namespace

FollowCam& BuildFollowCamera(Engine::World& world, Engine::Transform* target) {
  GameObject& cam = world.createObject("Main Camera");
  auto& camera = cam.addComponent<Engine::Camera>();
  camera.fieldOfView = 60;
  camera.farClip = 3000;
  cam.addComponent<Engine::AudioListener>();
  auto& follow = cam.addComponent<FollowCam>();
  follow.target = target;
  if (target) placeBehind(follow);
  cam.addComponent<StartBehind>().follow = &follow;
  return follow;
}

// Builds the canvas, the panel with its text, and one bar per row, filling the panel's pointers
// along the way. The agent may be replaced later through FollowRider.
RiderHud BuildRiderHud(Engine::World& world, MotorcycleAgent* agent) {
  RiderHud hud;
  GameObject& canvasObj = world.createObject("HUD");
  hud.canvas = &canvasObj.addComponent<Engine::Canvas>();
  // The positions and sizes below are in units of this 1280 by 720 layout.
  hud.canvas->referenceResolution = {1280, 720};

  // Lower-left panel: the label column on the left, the bar containers lined up with its lines.
  constexpr float line = 26, top = 24 + 8 * line, labelWidth = 230;
  GameObject& panelObj = uiBox(world, &canvasObj.transform(), "Panel");
  // With top at 232, the panel is 454 wide and 248 high: the label column, 200 for the bars and
  // the margins.
  panelObj.getComponent<Engine::RectTransform>()->place(16, 16, labelWidth + 200 + 24, top + 16);
  panelObj.addComponent<Engine::Image>().color = {0, 0, 0, 0.45f};
  auto& panel = panelObj.addComponent<UIPanel>();
  panel.agent = agent;

  GameObject& labels = uiBox(world, &panelObj.transform(), "Labels");
  labels.getComponent<Engine::RectTransform>()->place(12, 8, labelWidth, top);
  auto& text = labels.addComponent<Engine::Text>();
  text.fontSize = 20;
  // Spacing is relative to the font size: 26 / 20 = 1.3. Change the font size and this divisor
  // together, or the labels drift away from their bars.
  text.lineSpacing = line / 20;
  text.color = Color::white();
  panel.text = &text;

  struct Row {
    const char* name;
    int line;
    bool centered;
    UIBar** slot;
  } rows[] = {{"Throttle", 0, false, &panel.throttle},   {"Steering", 1, true, &panel.steering},
              {"RearBrake", 2, false, &panel.rearBrake}, {"FrontBrake", 3, false, &panel.frontBrake},
              {"Speed", 5, false, &panel.speed},         {"Angle", 6, true, &panel.angle},
              {"Deviation", 7, true, &panel.deviation}};
  for (const Row& r : rows) {
    GameObject& box = uiBox(world, &panelObj.transform(), (std::string(r.name) + "Container").c_str());
    const float y = 8 + top - (static_cast<float>(r.line) + 1) * line + 4;
    box.getComponent<Engine::RectTransform>()->place(labelWidth + 12, y, 200, line - 8);
    box.addComponent<Engine::Image>().color = {1, 1, 1, 0.15f};
    GameObject& bar = uiBox(world, &box.transform(), r.name);
    bar.getComponent<Engine::RectTransform>()->stretch(10, 2, 10, 2);
    bar.addComponent<Engine::Image>().color =
        r.centered ? Color{0.3f, 0.8f, 1.0f, 0.95f} : Color{1.0f, 0.7f, 0.2f, 0.95f};
    auto& b = bar.addComponent<UIBar>();
    b.centered = r.centered;
    *r.slot = &b;
  }
  hud.panel = &panel;
  return hud;
}

// Moves all three pointers together; changing one alone would show one rider's figures beside
// another's picture. The physics pointer is looked up anew because it belongs to the agent's
// object.
void FollowRider(FollowCam& cam, UIPanel& panel, MotorcycleAgent& agent) {
  cam.target = &agent.transform();
  panel.agent = &agent;
  panel.physics = agent.getComponent<ArcadePhysics>();
}

}  // namespace Ostrel::Scenes

namespace Ostrel::Scenes {

RiderWatch WatchRiders(Engine::World& world, const RoadObject& road,
                       const std::vector<MotorcycleAgent*>& riders, const std::string& policy, size_t first) {
  RiderWatch w;
  DressRoad(world, road);
  PaintRoad(world, road);
  PlantScenery(world, road, world.random().seed());
  const RiderClips clips = RiderClips::Make();
  for (MotorcycleAgent* r : riders) w.effects.push_back(&DressMotorcycle(world, *r, clips));
  if (riders.empty()) return w;
  first = std::min(first, riders.size() - 1);
  w.camera = &BuildFollowCamera(world, &riders[first]->transform());
  auto& modes = w.camera->gameObject().addComponent<CameraModes>();
  modes.follow = w.camera;
  w.cameraModes = &modes;
  w.hud = BuildRiderHud(world, riders[first]);
  w.race = &BuildRaceHud(world, w.hud.canvas->transform(), *w.hud.panel, policy);
  auto followed = std::make_shared<size_t>(first);
  FollowCam* cam = w.camera;
  UIPanel* panel = w.hud.panel;
  std::vector<MotorcycleAgent*> field = riders;
  w.nextRider = [cam, panel, field, followed](Engine::World& watched) {
    if (!watched.input().getKeyDown(Engine::Key::Tab)) return;
    *followed = (*followed + 1) % field.size();
    FollowRider(*cam, *panel, *field[*followed]);
  };
  return w;
}

}  // namespace Ostrel::Scenes
