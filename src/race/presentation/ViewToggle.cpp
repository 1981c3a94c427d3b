/*
 * Pushes one flag into two object lists as opposite active states, skipping null entries.
 */
#include "race/presentation/ViewToggle.h"

#include "platform/core/GameObject.h"

namespace Ostrel {

void ViewToggle::OnValidate() {
  for (Engine::GameObject* o : detail)
    if (o) o->setActive(pretty);
  for (Engine::GameObject* o : simple)
    if (o) o->setActive(!pretty);
}

}  // namespace Ostrel
