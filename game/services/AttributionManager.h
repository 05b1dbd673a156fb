// Starts the install-attribution client when the scene is created.
#pragma once

#include "engine/Component.h"
#include "services/Clients.h"

namespace game {

class AttributionManager final : public engine::Component {
  SR_COMPONENT(AttributionManager)

 public:
  // The clients this component talks to (see ConnectServices); none: it does nothing.
  void SetClients(const services::Clients* clients) { clients_ = clients; }
  void Awake() override;

 private:
  const services::Clients* clients_ = nullptr;
};

}  // namespace game
