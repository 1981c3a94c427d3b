/*
 * Shows the whole seconds until the pending restart and hides the screen once none are left.
 */
#include "level/RestartCountdown.h"

#include <cmath>
#include <string>

#include "level/Ui_Manager.h"
#include "platform/core/World.h"
#include "platform/ui/Graphic.h"

void RestartCountdown::LateUpdate() {
  const double left =
      Ui_Manager::instance ? Ui_Manager::instance->restartDueAt() - world().time().unscaledTime() : 0.0;
  const bool counting = left > 1e-6;
  if (count && counting) {
    // With 1.2 s left this gives 2; at 1.0000005 the slack makes it 1.
    const std::string digits = std::to_string(static_cast<int>(std::ceil(left - 1e-6)));
    if (count->text() != digits) count->setText(digits);
  }
  if (screen && screen->activeSelf() != counting) screen->setActive(counting);
}
