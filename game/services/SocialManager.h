// Initialises the social-platform client, reports the app's activation, and
// stops game time while the client's own screens cover the game.
#pragma once

#include "engine/Component.h"
#include "services/Clients.h"

namespace game {

class SocialManager final : public engine::Component {
  SR_COMPONENT(SocialManager)

 public:
  // The clients this component talks to (see ConnectServices); none: it does nothing.
  void SetClients(const services::Clients* clients) { clients_ = clients; }
  void Awake() override;

 private:
  const services::Clients* clients_ = nullptr;
  void InitCallback();
  void OnHideGame(bool isGameShown);
};

}  // namespace game
