/*
 * Times both bicycles from the player's release to their first entry into this zone. FixedUpdate
 * sets the start, OnTriggerEnter stores one time per bicycle and rewrites the text. Entries before
 * the start are ignored, and a stored time is not replaced by a later entry.
 */
#include "level/FinishResult.h"

#include <cstdio>

#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Graphic.h"

namespace {
std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}
}  // namespace

void FinishResult::Start() { show(); }

// A body found free before it was ever seen frozen does not start the clock.
void FinishResult::FixedUpdate() {
  // The level comes up with the player frozen; the first release after that starts the clock.
  if (startedAt_ >= 0 || !playerRb) return;
  if (playerRb->isKinematic())
    frozenSeen_ = true;
  else if (frozenSeen_)
    startedAt_ = world().time().time();
}

void FinishResult::OnTriggerEnter(Engine::Collider& other) {
  if (startedAt_ < 0) return;
  const int layer = other.gameObject().layer();
  double* at = nullptr;
  if (layer == world().layers().nameToLayer("Player")) at = &playerAt_;
  if (layer == world().layers().nameToLayer("Companion")) at = &companionAt_;
  if (!at || *at >= 0) return;  // another collider, or not the first entry
  *at = world().time().time();
  show();
}

std::string FinishResult::text() const {
  const double you = playerTime(), companion = companionTime();
  std::string line = you >= 0 ? "Your time " + seconds(you) : "You did not reach the finish";
  if (companion >= 0) line += "  \u00b7  your companion's " + seconds(companion);
  if (you < 0 && companion < 0) return line;
  // A tie goes to the player: 12.5 s against 12.5 s counts as first, and so does a player with no
  // companion time beside it.
  const bool youFirst = you >= 0 && (companion < 0 || you <= companion);
  return line + (youFirst ? "\nYou arrived first" : "\nYour companion arrived first");
}

void FinishResult::show() {
  if (resultText) resultText->setText(text());
}
