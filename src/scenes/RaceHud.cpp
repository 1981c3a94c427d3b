/*
 * Fills a race panel with the watched rider's lap times, place, name and policy, and shows a brief
 * message after an episode end. BuildRaceHud gives riders a LapTimer where they lack one, lays out
 * the text boxes and links the panel to the telemetry panel. From then on RaceHudPanel::Update
 * reads the agent through that telemetry panel on each call, keeping no rider of its own, so a
 * change of agent there shows at the next update. The two text functions turn a time and an end
 * cause into what is displayed.
 */
#include "scenes/RaceHud.h"

#include <cmath>
#include <cstdio>

#include "platform/core/GameObject.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "race/agents/AgentRanker.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/presentation/LapTimer.h"
#include "race/presentation/UIPanel.h"

namespace Ostrel::Scenes {

using Cause = MotorcycleAgent::EndCause;

// Rounds to whole tenths before splitting into minutes and seconds, so a carry reaches the
// minutes: 59.96 becomes 600 tenths and prints as 1:00.0, not 0:60.0. The isfinite test is needed
// besides the sign test because NaN compares false with 0.
std::string FormatLapTime(double s) {
  if (s < 0 || !std::isfinite(s)) return "-:--.-";
  const long tenths = std::lround(s * 10);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld.%ld", tenths / 600, (tenths / 10) % 60, tenths % 10);
  return buf;
}

// Takes an int because the header only forward-declares MotorcycleAgent, so its nested EndCause
// cannot be named there. A cause without a case gives an empty string, which leaves the message
// blank.
std::string BackOnTrackMessage(int cause) {
  switch (static_cast<Cause>(cause)) {
    case Cause::Disqualified:
      return "off the road \xe2\x80\x94 back on track";
    case Cause::Idle:
      return "stalled \xe2\x80\x94 back on track";
    case Cause::FieldReset:
      return "field too spread \xe2\x80\x94 restarted at the start";
    case Cause::ManualReset:
      return "back to the start";
    default:
      return "";
  }
}

// The telemetry panel and its agent are required, while the text boxes and the timer are optional
// and tested one by one.
void RaceHudPanel::Update() {
  UIPanel& t = Engine::require(telemetry, "RaceHudPanel.telemetry");
  MotorcycleAgent& a = Engine::require(t.agent, "RaceHudPanel.telemetry.agent");
  LapTimer* timer = a.getComponent<LapTimer>();
  if (lap && timer)
    lap->setText("LAP " + std::to_string(timer->currentLap()) + "   " + FormatLapTime(timer->lapTime()));
  if (best && timer) best->setText("BEST " + FormatLapTime(timer->bestLap()));
  if (position) {
    // Rank 0 is the last rider, so the leader's place is 1.
    const AgentRanker* r = a.isCompeting() ? a.ranker() : nullptr;
    const int field = r ? static_cast<int>(r->agents().size()) : 0;
    // In a field of six, Rank 5 shows as 1 / 6 and Rank 0 as 6 / 6. A rider who is not competing,
    // or has no ranker, leaves field at 0 and gets the free ride text.
    position->setText(field > 0 ? "POS " + std::to_string(field - a.Rank) + " / " + std::to_string(field)
                                : "POS - (free ride)");
  }
  if (name) name->setText(a.gameObject().name());
  if (driver) driver->setText(policy);
  if (message) {
    // Without a timer the time is -1, so show is false and timer->lastEnd() is not reached on a
    // null pointer. With an end at 10 s and the default 3 seconds, the message shows until just
    // before 13 s.
    const double at = timer ? timer->lastEndTime() : -1;
    const bool show = at >= 0 && world().time().time() - at < messageSeconds;
    message->setText(show ? BackOnTrackMessage(static_cast<int>(timer->lastEnd())) : "");
  }
}

namespace {
Engine::Text& textBox(Engine::World& world, Engine::Transform& parent, const char* objName, float x, float y,
                      float w, float h, float size) {
  Engine::GameObject& o = world.createObject(objName, &parent);
  o.addComponent<Engine::RectTransform>().place(x, y, w, h);
  auto& t = o.addComponent<Engine::Text>();
  t.fontSize = size;
  t.color = Engine::Color::white();
  return t;
}
}  // namespace

RaceHudPanel& BuildRaceHud(Engine::World& world, Engine::Transform& canvas, UIPanel& telemetry,
                           const std::string& policy) {
  // Testing for an existing LapTimer keeps a rider from getting a second one if it already has its
  // own.
  for (MotorcycleAgent* a : world.findObjectsOfType<MotorcycleAgent>(true))
    if (!a->getComponent<LapTimer>()) a->gameObject().addComponent<LapTimer>().agent = a;

  // Upper left, five lines; the canvas is 720 units high with y up.
  constexpr float line = 30, width = 360, height = 5 * line + 16;
  Engine::GameObject& panelObj = world.createObject("RacePanel", &canvas);
  auto& panelRect = panelObj.addComponent<Engine::RectTransform>();
  panelRect.anchorMin = panelRect.anchorMax = {0, 1};  // hangs from the top edge
  panelRect.offsetMin = {16, -16 - height};
  panelRect.offsetMax = {16 + width, -16};
  panelObj.addComponent<Engine::Image>().color = {0, 0, 0, 0.45f};
  auto& panel = panelObj.addComponent<RaceHudPanel>();
  panel.telemetry = &telemetry;
  panel.policy = policy;
  Engine::Transform& p = panelObj.transform();
  // With y up, rows count down from the top: height is 166, so row 0 starts at 166 - 8 - 30 = 128
  // and row 4 at 8, leaving 8 units above and below the five rows.
  auto row = [&](const char* name, int i, float size) {
    return &textBox(world, p, name, 12, height - 8 - static_cast<float>(i + 1) * line, width - 24, line,
                    size);
  };
  panel.lap = row("LapText", 0, 24);
  panel.best = row("BestText", 1, 22);
  panel.position = row("PositionText", 2, 24);
  panel.name = row("NameText", 3, 20);
  panel.driver = row("PolicyText", 4, 18);
  panel.driver->color = {0.8f, 0.85f, 1.0f, 1};

  // The message across the upper middle of the screen.
  Engine::GameObject& msg = world.createObject("BackOnTrack", &canvas);
  // Anchored to both top corners with no side offsets, the strip spans the canvas width, and its
  // text stays centred at any width. It lies 90 to 140 units below the top edge.
  auto& msgRect = msg.addComponent<Engine::RectTransform>();
  msgRect.anchorMin = {0, 1};
  msgRect.anchorMax = {1, 1};
  msgRect.offsetMin = {0, -140};
  msgRect.offsetMax = {0, -90};
  panel.message = &msg.addComponent<Engine::Text>();
  panel.message->fontSize = 34;
  panel.message->alignment = Engine::TextAnchor::MiddleCenter;
  panel.message->color = {1.0f, 0.85f, 0.3f, 1};
  return panel;
}

}  // namespace Ostrel::Scenes
