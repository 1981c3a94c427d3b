/*
 * Gives the person riding something to see and hear, and keeps it in step with the referee.
 * WatchPlay runs once on a built PlayScene: it dresses the road and motorcycles, sets up the
 * camera and creates the canvas, handing PlayHud a pointer to each element it must change.
 * PlayHud::Update then polls the referee and rewrites the texts, banner and minimap, and opens the
 * results through showResults when a race ends. What was last shown is remembered between updates,
 * so that beeps, banners and the results screen follow changes and do not repeat.
 */
#include "scenes/PlayView.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "race/agents/ArcadePhysics.h"
#include "race/presentation/FollowCam.h"
#include "race/presentation/UIPanel.h"
#include "scenes/RaceHud.h"
#include "scenes/RiderCamera.h"
#include "scenes/RiderView.h"
#include "scenes/RoadScenery.h"

namespace Ostrel::Scenes {

using Engine::Color;
using Engine::GameObject;
using Engine::RectTransform;
using Engine::Text;

namespace {

// Both the outline made in WatchPlay and the dots moved in Update leave 8 units free on each side,
// so the track itself gets 184 of these.
constexpr float kMapSize = 200;     // canvas units, the minimap's square
constexpr int kMaxResultRows = 16;  // rows of the results screen (the player's always among them)

// A box anchored at `anchor` (fractions of the canvas), `x, y` its lower-left corner from there.
RectTransform& box(GameObject& o, Engine::Point2 anchor, float x, float y, float w, float h) {
  auto& r = o.addComponent<RectTransform>();
  // Both anchors on one point give a fixed size that does not stretch with the canvas. With anchor
  // {0, 1}, y = -166 and h = 150, the box runs from 166 to 16 units below the top edge.
  r.anchorMin = r.anchorMax = anchor;
  r.offsetMin = {x, y};
  r.offsetMax = {x + w, y + h};
  return r;
}

Text& text(Engine::World& world, Engine::Transform& parent, const char* name, Engine::Point2 anchor, float x,
           float y, float w, float h, float size, Engine::TextAnchor align = Engine::TextAnchor::UpperLeft) {
  GameObject& o = world.createObject(name, &parent);
  box(o, anchor, x, y, w, h);
  auto& t = o.addComponent<Text>();
  t.fontSize = size;
  t.color = Color::white();
  t.alignment = align;
  return t;
}

// A short sine beep with a soft start and end, so it does not click.
std::shared_ptr<const Engine::AudioClip> beepClip(const char* name, float hz, float seconds) {
  constexpr int rate = 44100;
  const int n = static_cast<int>(seconds * rate);
  std::vector<float> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    // Rises over the first 0.01 s and falls over the last: at t = 0.005 it is a half, and in
    // between it is held at 1. The sine is halved as well, so samples stay within 0.5 either way.
    const float edge = std::min(1.0f, std::min(t, seconds - t) / 0.01f);
    s[static_cast<size_t>(i)] = 0.5f * edge * std::sin(2.0f * 3.14159265f * hz * t);
  }
  return std::make_shared<Engine::AudioClip>(name, rate, std::move(s));
}

std::string gapText(double seconds) {
  // Negative means there is no gap to show.
  if (seconds < 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

}  // namespace

std::string Ordinal(int n) {
  // The last two digits are looked at before the last one, because 11 to 13 break the pattern: 22
  // gives 22nd, but 112 gives 112th.
  const int tens = n % 100, ones = n % 10;
  const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                       : ones == 1                ? "st"
                       : ones == 2                ? "nd"
                       : ones == 3                ? "rd"
                                                  : "th";
  return std::to_string(n) + suffix;
}

void PlayHud::Update() {
  // These two are needed for the HUD to work at all; the display elements below are optional, and
  // each is tested before use.
  RaceReferee& r = Engine::require(referee, "PlayHud.referee");
  PlayerMotorcycle& p = Engine::require(player, "PlayHud.player");
  Engine::Input& in = world().input();
  if (in.getKeyDown(Engine::Key::F3)) telemetryShown = !telemetryShown;
  // Compares with the object's real state, so this also applies the starting value WatchPlay put
  // in telemetryShown, with no key pressed.
  if (telemetry && telemetry->activeSelf() != telemetryShown) telemetry->setActive(telemetryShown);

  const RaceReferee::Standing& s = r.standing(entrant);
  const int field = static_cast<int>(r.entrants().size());
  // A free ride has no place, no lap count to reach and no finish.
  const bool freeRide = r.laps <= 0;
  const double now = world().time().time();

  // The countdown, large in the middle, with a beep per second and a higher one at GO.
  const int count = r.countdownShown();
  // Acts on a change only, or the beep would start anew at each update. Going from 2 to 1 beeps,
  // and from 1 to 0 plays the GO sound; a count that stays at 0, as in a free ride, is silent.
  if (count != shownCount_) {
    if (beeper && count > 0 && (beep)) beeper->playOneShot(beep);
    if (beeper && count == 0 && shownCount_ > 0 && goBeep) beeper->playOneShot(goBeep);
    shownCount_ = count;
  }
  // GO! stays up for the first second of race time, and only if there was a countdown to end.
  if (countdown) {
    if (r.state() == RaceReferee::State::Countdown)
      countdown->setText(count > 0 ? std::to_string(count) : "");
    else
      countdown->setText(
          r.countdownFrom > 0 && r.state() == RaceReferee::State::Running && r.raceTime() < 1.0 ? "GO!" : "");
  }

  if (place)
    place->setText(freeRide ? "FREE RIDE"
                            : "POS " + std::to_string(r.PlaceOf(entrant)) + " / " + std::to_string(field));
  // The text is set even when blank, so that a free ride or a lone rider shows no gaps.
  if (gaps) {
    const double ahead = r.Gap(entrant, true), behind = r.Gap(entrant, false);
    std::string g;
    if (field > 1 && !freeRide) g = "ahead " + gapText(ahead) + "    behind " + gapText(behind);
    gaps->setText(g);
  }
  if (lap) {
    // A negative lapStart means no lap is being timed, and -1 is passed on to the formatter.
    // Otherwise, at race time 130 with a lap begun at 80, it shows 50 s.
    const std::string time = FormatLapTime(s.lapStart >= 0 ? r.raceTime() - s.lapStart : -1);
    if (s.finished)
      lap->setText("FINISHED " + FormatLapTime(s.finishTime));
    else if (freeRide)
      lap->setText("LAP " + std::to_string(s.laps + 1) + "   " + time);
    else
      lap->setText("LAP " + std::to_string(std::min(s.laps + 1, r.laps)) + " / " + std::to_string(r.laps) +
                   "   " + time);
  }
  if (best) best->setText("BEST " + FormatLapTime(s.bestLap));
  // The speed is the length of the whole velocity, so climbing and falling count too. While there
  // is no physics the old text stays.
  if (speed && p.Physics())
    speed->setText(std::to_string(UIPanel::Kph(p.Physics()->Velocity().magnitude())) + " km/h");

  // The banner: the finish, else a new best lap (from the second lap on: the first is no feat).
  if (s.finished && !finishSeen_) {
    // Set at once, because the standing stays finished: without it each update would push
    // bannerUntil_ further on and the banner would never go away.
    finishSeen_ = true;
    bannerText_ = "FINISHED \xe2\x80\x94 " + Ordinal(s.finishPlace) + " of " + std::to_string(field);
    bannerUntil_ = now + bannerSeconds;
  } else if (s.laps > lapsSeen_ && s.laps > 1 && s.newBest && !s.finished) {
    bannerText_ = "NEW BEST LAP " + FormatLapTime(s.bestLap);
    bannerUntil_ = now + bannerSeconds;
  }
  // Updated after the test above, and it follows the count down as well as up. When a restart puts
  // the laps back, the new race's laps count as new again.
  lapsSeen_ = s.laps;
  // The countdown is the reset point for a new race: it takes down a banner left from the last one
  // and lets the next finish be announced.
  if (r.state() == RaceReferee::State::Countdown) {
    finishSeen_ = false;
    bannerUntil_ = -1;
  }
  if (banner) banner->setText(now < bannerUntil_ ? bannerText_ : "");

  // The minimap: every entrant's dot over the road's outline.
  if (mapBox) {
    // Seen from above, world x runs across the map and world z up it. One scale serves both, so
    // the track keeps its shape: a 400 by 200 track gets 184 / 400 = 0.46, and a motorcycle 100
    // from the left edge sits at 8 + 46 = 54. The floor of 1 avoids dividing by zero. WatchPlay
    // scales the outline by the same formula, and the dots leave the road if only one of them
    // changes.
    const float sx = mapMax.x - mapMin.x, sz = mapMax.z - mapMin.z;
    const float scale = (kMapSize - 16) / std::max(1.0f, std::max(sx, sz));
    // Dot i belongs to entrant i, as WatchPlay makes them in the referee's order.
    for (size_t i = 0; i < dots.size() && i < r.entrants().size(); ++i) {
      const Engine::Vector3 pos = r.entrants()[i].body->position();
      const float x = 8 + (pos.x - mapMin.x) * scale, y = 8 + (pos.z - mapMin.z) * scale;
      const float d = r.entrants()[i].player ? 12.0f : 8.0f;
      dots[i]->offsetMin = {x - d / 2, y - d / 2};
      dots[i]->offsetMax = {x + d / 2, y + d / 2};
    }
  }

  // A free ride does not count as ended here, so it opens no results.
  const bool ended = r.state() == RaceReferee::State::Ended && !freeRide;
  if (ended && !resultsShown_) showResults();
  // The referee leaving its ended state, as on a restart, is what closes the screen; the Restart
  // button need not hide it.
  if (!ended && resultsShown_) {
    resultsShown_ = false;
    if (results) results->setActive(false);
  }
  // The race panel should be visible exactly when the results are not, so equal values mean it has
  // to be switched.
  if (racePanel && racePanel->activeSelf() == resultsShown_) racePanel->setActive(!resultsShown_);
  // Enter clicks the real button, so key and mouse run the same listener. It is found by its
  // object name, which must stay the one WatchPlay gives it.
  if (ended && in.getKeyDown(Engine::Key::Enter))
    if (auto* b = results ? results->transform().find("Restart") : nullptr)
      if (auto* button = b->gameObject().getComponent<Engine::Button>()) button->click();
}

void PlayHud::showResults() {
  // Set first: Update calls this only while the flag is false, so the screen is filled once per
  // race end.
  resultsShown_ = true;
  RaceReferee& r = *referee;
  const std::vector<PlayResult> rows = PlayResults(r);
  // The first rows, and the player's own if it placed lower.
  std::vector<const PlayResult*> shown;
  // Fifteen rows go in freely, and the last line is kept for the player. Of 20 rows with the
  // player 18th, places 1 to 15 and 18 are shown; with the player 3rd, just 1 to 15. A field of
  // exactly 16 fits whole through the last condition. The list points into rows, which must not
  // change while it is in use.
  for (const PlayResult& row : rows)
    if (static_cast<int>(shown.size()) < kMaxResultRows - 1 || row.player ||
        (static_cast<int>(shown.size()) < kMaxResultRows && rows.size() <= kMaxResultRows))
      shown.push_back(&row);
  const double winner = rows.empty() ? -1 : rows.front().totalTime;
  // Each column is a single text with one line per row below its heading. A row must therefore add
  // exactly one line break to every column, or the columns slip against each other.
  std::vector<std::string> cols(5);
  cols[0] = "POS";
  cols[1] = "RIDER";
  cols[2] = "TIME";
  cols[3] = "BEST LAP";
  cols[4] = "GAP";
  int playerLine = 0;
  for (size_t k = 0; k < shown.size(); ++k) {
    const PlayResult& row = *shown[k];
    if (row.player) playerLine = static_cast<int>(k) + 1;
    cols[0] += "\n" + std::to_string(row.place);
    cols[1] += "\n" + row.rider;
    cols[2] += "\n" + (row.finished ? FormatLapTime(row.totalTime)
                                    : std::string("DNF (") + std::to_string(row.laps) + " laps)");
    cols[3] += "\n" + FormatLapTime(row.bestLap);
    cols[4] += "\n" + (row.place == 1                ? std::string("")
                       : row.finished && winner >= 0 ? "+" + FormatLapTime(row.totalTime - winner)
                                                     : std::string("-"));
  }
  for (size_t c = 0; c < columns.size() && c < cols.size(); ++c)
    if (columns[c]) columns[c]->setText(cols[c]);
  if (playerRow) {
    // Lines are 26 units apart from the top of the table (the header is line 0).
    const float top = 150, line = 26;
    playerRow->offsetMin = {-400, top - line * static_cast<float>(playerLine + 1) - 2};
    playerRow->offsetMax = {400, top - line * static_cast<float>(playerLine) - 2};
  }
  // The callback runs here, once per opening of the screen, and only if there is a text to take
  // its answer.
  if (records) records->setText(onRaceEnd ? onRaceEnd() : "");
  // Shown last, when all the texts are filled in.
  if (results) results->setActive(true);
}

PlayWatch WatchPlay(Engine::World& world, PlayScene& scene, const std::string& policy, bool telemetry,
                    std::function<std::string()> onRaceEnd, std::function<void()> onRestart) {
  PlayWatch w;
  DressRoad(world, scene.road);
  PaintRoad(world, scene.road);
  PlantScenery(world, scene.road, world.random().seed());
  // Made once and shared by the player and all the riders.
  const RiderClips clips = RiderClips::Make();
  DressMotorcycle(world, *scene.player, clips);
  for (MotorcycleAgent* a : scene.riders) DressMotorcycle(world, *a, clips);

  FollowCam& cam = BuildFollowCamera(world, &scene.player->transform());
  auto& modes = cam.gameObject().addComponent<CameraModes>();
  modes.follow = &cam;
  w.cameraModes = &modes;

  // The telemetry bars, bound to the player's body and tracking record (the agent finds its body
  // only when it initialises, after this).
  RiderHud bars = BuildRiderHud(world, nullptr);
  bars.panel->physics = scene.player->getComponent<ArcadePhysics>();
  bars.panel->info = &scene.player->Info();

  GameObject& canvasObj = world.createObject("PlayHUD");
  canvasObj.addComponent<Engine::Canvas>().sortingOrder = 10;
  Engine::Transform& c = canvasObj.transform();
  auto& hud = canvasObj.addComponent<PlayHud>();
  hud.referee = scene.referee;
  hud.player = scene.player;
  hud.entrant = scene.playerEntrant;
  hud.telemetry = &bars.panel->gameObject();
  // Only the wish is stored; the first Update switches the bars to match.
  hud.telemetryShown = telemetry;
  hud.onRaceEnd = std::move(onRaceEnd);

  // Upper left: place, gaps, lap, best.
  {
    GameObject& panel = world.createObject("RacePanel", &c);
    // The y passed is the lower edge: 16 units of margin, then the panel's own height of 150. The
    // texts inside follow the same pattern.
    box(panel, {0, 1}, 16, -16 - 150, 420, 150);
    panel.addComponent<Engine::Image>().color = {0, 0, 0, 0.45f};
    hud.racePanel = &panel;
    hud.place = &text(world, panel.transform(), "PlaceText", {0, 1}, 12, -8 - 40, 400, 40, 34);
    hud.gaps = &text(world, panel.transform(), "GapText", {0, 1}, 12, -48 - 28, 400, 28, 20);
    hud.lap = &text(world, panel.transform(), "LapText", {0, 1}, 12, -78 - 34, 400, 34, 26);
    hud.best = &text(world, panel.transform(), "BestText", {0, 1}, 12, -112 - 30, 400, 30, 20);
    hud.best->color = {0.8f, 0.85f, 1.0f, 1};
  }
  // Lower right: the speedometer.
  hud.speed = &text(world, c, "Speedometer", {1, 0}, -280, 20, 260, 60, 48, Engine::TextAnchor::LowerRight);
  // Middle: the countdown, and below it the banner.
  hud.countdown =
      &text(world, c, "Countdown", {0.5f, 0.5f}, -300, 130, 600, 160, 140, Engine::TextAnchor::MiddleCenter);
  hud.countdown->color = {1.0f, 0.85f, 0.2f, 1};
  hud.banner =
      &text(world, c, "Banner", {0.5f, 1}, -500, -160, 1000, 60, 40, Engine::TextAnchor::MiddleCenter);
  hud.banner->color = {1.0f, 0.85f, 0.3f, 1};

  // Upper right, below the frame rate: the minimap.
  {
    GameObject& map = world.createObject("Minimap", &c);
    RectTransform& mapRect = box(map, {1, 1}, -16 - kMapSize, -40 - kMapSize, kMapSize, kMapSize);
    map.addComponent<Engine::Image>().color = {0, 0, 0, 0.35f};
    hud.mapBox = &mapRect;
    Road& road = *scene.road.road;
    // Starts from a real frame and not from zero, or a track far from the origin would have the
    // origin within its bounds and shrink on the map. The road needs at least one frame.
    Engine::Vector3 lo = road.GetFrame(0).Position(), hi = lo;
    for (int k = 0; k < road.frameCount(); ++k) {
      const Engine::Vector3 q = road.GetFrame(k).Position();
      lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
      hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    hud.mapMin = lo;
    hud.mapMax = hi;
    const float scale = (kMapSize - 16) / std::max(1.0f, std::max(hi.x - lo.x, hi.z - lo.z));
    // The road as one closed line (a dot per frame would be hundreds of UI elements).
    GameObject& outline = world.createObject("Road", &map.transform());
    outline.addComponent<Engine::RectTransform>().stretch();
    auto& line = outline.addComponent<Engine::LineStrip>();
    line.color = {0.8f, 0.8f, 0.8f, 0.7f};
    line.closed = true;
    // Thins the outline to fewer than 400 points: 1000 frames give a step of 5 and 200 points,
    // while a road under 400 frames keeps each one.
    const int step = std::max(1, road.frameCount() / 200);
    for (int k = 0; k < road.frameCount(); k += step) {
      const Engine::Vector3 p = road.GetFrame(k).Position();
      // The strip takes fractions of its box, hence the division, while the dots use canvas units.
      // At the far edge of the longer side this is (8 + 184) / 200 = 0.96.
      line.points.push_back({(8 + (p.x - lo.x) * scale) / kMapSize, (8 + (p.z - lo.z) * scale) / kMapSize});
    }
    for (const RaceReferee::Entrant& e : scene.referee->entrants()) {
      GameObject& d = world.createObject(e.player ? "YouDot" : "RiderDot", &map.transform());
      // Position and size are placeholders that Update overwrites. The lower-left anchor matters,
      // as Update measures from that corner.
      hud.dots.push_back(&box(d, {0, 0}, 0, 0, 8, 8));
      d.addComponent<Engine::Image>().color = e.player ? Color::white() : Color{1.0f, 0.5f, 0.1f, 1};
    }
  }
  // Lower middle: who rides the riders (a ride alone has none).
  if (!policy.empty())
    text(world, c, "PolicyText", {0.5f, 0}, -400, 8, 800, 24, 16, Engine::TextAnchor::LowerCenter)
        .setText("riders: " + policy);

  // The results screen, hidden until the race ends.
  {
    GameObject& res = world.createObject("Results", &c);
    box(res, {0.5f, 0.5f}, -420, -300, 840, 600);
    res.addComponent<Engine::Image>().color = {0, 0, 0, 0.8f};
    text(world, res.transform(), "Title", {0.5f, 1}, -400, -60, 800, 50, 40, Engine::TextAnchor::MiddleCenter)
        .setText("RESULTS");
    GameObject& row = world.createObject("YourRow", &res.transform());
    hud.playerRow = &box(row, {0.5f, 0.5f}, -400, 0, 800, 26);
    row.addComponent<Engine::Image>().color = {0.3f, 0.45f, 0.8f, 0.6f};
    // Left edges and widths, from the screen's centre, in the order showResults fills its columns:
    // place, rider, time, best lap, gap.
    const float xs[] = {-390, -310, -60, 100, 250}, ws[] = {70, 240, 150, 140, 140};
    for (int k = 0; k < 5; ++k) {
      Text& t = text(world, res.transform(), "Column", {0.5f, 0.5f}, xs[k], 150 - 26 * (kMaxResultRows + 1),
                     ws[k], 26 * (kMaxResultRows + 1), 20);
      t.lineSpacing = 26.0f / 20.0f;
      hud.columns.push_back(&t);
    }
    hud.records = &text(world, res.transform(), "Records", {0.5f, 0}, -400, 90, 800, 50, 20,
                        Engine::TextAnchor::MiddleCenter);
    hud.records->color = {1.0f, 0.85f, 0.3f, 1};
    // The names do double duty, picking the label below and letting Update find Restart. The quit
    // action holds the world by reference, so the world must outlive the button.
    const struct {
      const char* name;
      float x;
      std::function<void()> act;
    } buttons[] = {{"Restart", -190, std::move(onRestart)}, {"Quit", 30, [&world] { world.requestQuit(); }}};
    for (const auto& b : buttons) {
      GameObject& item = world.createObject(b.name, &res.transform());
      box(item, {0.5f, 0}, b.x, 24, 160, 54);
      auto& button = item.addComponent<Engine::Button>();
      button.addListener(b.act, std::string("Results.") + b.name);
      text(world, item.transform(), "Label", {0, 0}, 0, 0, 160, 54, 26, Engine::TextAnchor::MiddleCenter)
          .setText(b.name == std::string("Restart") ? "RESTART" : "QUIT");
    }
    // Hidden only after its children are built; showResults switches the whole tree on again.
    res.setActive(false);
    hud.results = &res;
  }

  // Beeps: heard as from the player's seat, not placed in the world.
  {
    GameObject& b = world.createObject("CountdownSound", &c);
    auto& src = b.addComponent<Engine::AudioSource>();
    src.spatialBlend = 0;
    hud.beeper = &src;
    hud.beep = beepClip("Beep", 660, 0.18f);
    // Twice the frequency of the other beep, so an octave higher, and longer, to stand out from
    // the count.
    hud.goBeep = beepClip("GoBeep", 1320, 0.45f);
  }
  w.hud = &hud;
  return w;
}

}  // namespace Ostrel::Scenes
