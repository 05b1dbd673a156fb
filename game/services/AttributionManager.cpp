/*
 * Builds a production configuration from the settings' app token and starts attribution with it.
 */
#include "game/services/AttributionManager.h"

#include "engine/Scene.h"
#include "services/AttributionClient.h"

namespace game {

void AttributionManager::Awake() {
  if (!clients_) return;
  const services::Clients& clients = *clients_;
  // A client alone is not enough: the settings must also be usable.
  if (!clients.attribution || !clients.settings.attributionUsable()) return;
  services::AttributionConfig config =
      clients.attribution->CreateConfig(clients.settings.attributionAppToken, services::AttributionEnvironment::Production);
  clients.attribution->Start(config);
}

}  // namespace game
