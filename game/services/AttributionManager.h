// Starts the install-attribution client when the scene is created.
#pragma once

#include "engine/Component.h"

namespace game {

class AttributionManager : public engine::Component {
  SR_COMPONENT(AttributionManager)

 public:
  void Awake() override;
};

}  // namespace game
