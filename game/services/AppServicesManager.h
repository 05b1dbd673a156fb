// Asks the app-services client to check and repair its prerequisites, then
// brings up its default app instance.
#pragma once

#include "engine/Component.h"

namespace game {

class AppServicesManager : public engine::Component {
  SR_COMPONENT(AppServicesManager)

 public:
  void Awake() override;
};

}  // namespace game
