// Asks the app-services client to check and repair its prerequisites, then
// brings up its default app instance.
#pragma once

#include "engine/Component.h"
#include "services/Clients.h"

namespace game {

class AppServicesManager final : public engine::Component {
  SR_COMPONENT(AppServicesManager)

 public:
  // The clients this component talks to (see ConnectServices); none: it does nothing.
  void SetClients(const services::Clients* clients) { clients_ = clients; }
  void Awake() override;

 private:
  const services::Clients* clients_ = nullptr;
};

}  // namespace game
