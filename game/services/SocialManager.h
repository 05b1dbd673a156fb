// Initialises the social-platform client, reports the app's activation, and
// stops game time while the client's own screens cover the game.
#pragma once

#include "engine/Component.h"

namespace game {

class SocialManager : public engine::Component {
  SR_COMPONENT(SocialManager)

 public:
  void Awake() override;

 private:
  void InitCallback();
  void OnHideGame(bool isGameShown);
};

}  // namespace game
