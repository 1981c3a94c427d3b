// The referee of a race of N laps between motorcycles that need not be learning riders: it
// holds the field through a 3-2-1-GO countdown (the agent framework does not step, every body
// is held), releases them all in the step of GO, counts laps at the start line, times them,
// places the field, and ends the race when everyone has finished or a fixed time after the
// winner. It keeps a tracking record of its own for every entrant, refreshed every fixed step,
// so laps and places do not wait for the riders' decisions.
//
// Laps: the line is the plane of one road cross-section. A lap counts when an entrant crosses
// it forwards further than it ever had (net of backward crossings); the first crossing, from
// the grid behind the line, starts lap 1 and is no lap. A placement (an episode end, a recovery)
// moves an entrant without crossing anything: its record is found again where it was put.
// Crossing times are interpolated within the step, so two entrants crossing in one step are
// ordered by when each reached the line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "race/track/Road.h"
#include "race/track/VehicleInfo.h"

namespace Engine {
class Rigidbody;
}

namespace Ostrel {

class RaceReferee : public Engine::Component {
 public:
  struct Entrant {
    std::string name;
    Engine::Transform* body = nullptr;  // whose position is refereed
    Engine::Rigidbody* rb = nullptr;    // held during the countdown; none: not held
    bool player = false;
    // How many times the entrant has been put somewhere (not ridden there); a change means the
    // step's movement is no crossing.
    std::function<long()> placements;
  };

  enum class EventType { Countdown, Go, Lap, Finish, End };
  struct Event {
    double time = 0;  // s since GO; countdown events are negative
    EventType type = EventType::Go;
    int entrant = -1;  // -1: the whole race
    int count = 0;     // countdown: 3, 2, 1
    int lap = 0;       // lap: laps completed
    double lapTime = 0;
    int place = 0;  // finish: 1-based
  };

  // What is known of one entrant now.
  struct Standing {
    int laps = 0;          // completed
    double progress = 0;   // m along the road past the line at the start (negative on the grid)
    double lapStart = -1;  // race time the lap under way began; negative before the first crossing
    double lastLap = -1;   // s; negative: none yet
    double bestLap = -1;   // s; negative: none yet
    bool newBest = false;  // the last completed lap was the entrant's best so far
    bool finished = false;
    double finishTime = -1;  // s since GO
    int finishPlace = 0;     // 1-based, in finishing order
    int hitFromBehind = 0;   // contact begins with another entrant while this one was ahead
    float lateral = 0;       // m from the centre line, towards the inner edge
  };

  enum class State { Countdown, Running, Ended };

  // --- settings ---
  Road* road = nullptr;
  int laps = 3;              // 0: a free ride, laps counted and timed but never finished
  int lineFrame = 0;         // the cross-section the start line lies on
  int countdownFrom = 3;     // seconds of countdown, one event per second
  double finishWindow = 30;  // s after the winner before the rest are placed by distance
  double timeLimit = 0;      // s of racing before the race ends anyway; 0: none
  // Whether to hold the agent framework during the countdown (off: the scene steps it itself).
  bool holdAcademy = true;
  // Called in the step of GO, after the field is released.
  std::function<void()> onGo;

  // Adds an entrant before the race starts; returns its index.
  int AddEntrant(Entrant e);
  // Back to the countdown with every lap and time cleared (the scene puts the field back).
  void Restart();

  State state() const { return state_; }
  // s since GO (negative during the countdown).
  double raceTime() const { return raceTime_; }
  // The second of the countdown being shown (3, 2, 1), 0 once running or without a countdown.
  int countdownShown() const;
  const std::vector<Entrant>& entrants() const { return entrants_; }
  const Standing& standing(int i) const { return standings_.at(static_cast<size_t>(i)); }
  const std::vector<Event>& events() const { return events_; }
  // Entrant indices in race order: finishers by finishing order, then by distance.
  std::vector<int> Order() const;
  // 1-based place of entrant i in Order().
  int PlaceOf(int i) const;
  // Seconds between entrant i and the one `ahead` of it in the order (ahead = true) or behind;
  // negative when there is none or it cannot be told yet (on the grid).
  double Gap(int i, bool ahead) const;
  double lapLength() const { return lapLength_; }

  void Start() override;
  void FixedUpdate() override;
  // Called by each entrant's contact watcher when its body starts touching another.
  void ContactBegan(int entrant, const Engine::GameObject& other);
  OSTREL_CLONEABLE(RaceReferee)

 private:
  struct Track {
    VehicleInfo info;
    long placements = 0;
    bool near = false;       // within the search window of the line at the last step
    float lineDistance = 0;  // signed distance to the line's plane at the last step
    int crossings = 0;       // net forward crossings
    int bestCrossings = 0;
    std::vector<float> passTimes;  // race time at each checkpoint of progress reached
  };
  struct Crossing {
    double time;
    int entrant;
  };
  Road& requireRoad() const;
  void hold(bool on);
  void countdownStep();
  void runningStep();
  void seed(int i);
  int framesPastLine(int frameIndex) const;  // 0 .. frames - 1
  bool nearLine(int frameIndex) const;
  double measure(int i, float& lateral) const;
  double progressAt(int i, const Engine::Vector3& p, const Frame& f, float lineDistance) const;
  void crossForward(int i, double at);
  void endRace(double at);
  void addEvent(Event e);

  std::vector<Entrant> entrants_;
  std::vector<Standing> standings_;
  std::vector<Track> tracks_;
  std::vector<Event> events_;
  std::vector<double> cumulative_;  // m from the line to each frame, in frames after the line
  double lapLength_ = 0;
  State state_ = State::Countdown;
  long countdownStep_ = 0;
  long runningSteps_ = 0;
  double raceTime_ = 0;
  int finishers_ = 0;
  int winner_ = -1;
  double winnerTime_ = -1;
  bool started_ = false;
};

// Forwards the collision begins of one entrant's body to the referee.
class RaceContactWatch : public Engine::Component {
 public:
  RaceReferee* referee = nullptr;
  int entrant = -1;
  void OnCollisionEnter(const Engine::Collision& collision) override;
  OSTREL_CLONEABLE(RaceContactWatch)
};

}  // namespace Ostrel
