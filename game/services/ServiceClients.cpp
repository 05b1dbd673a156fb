/*
 * Finds four kinds of service component in a scene and points them at the same client set.
 */
#include "game/services/ServiceClients.h"

#include "engine/Scene.h"
#include "game/services/AdManager.h"
#include "game/services/AppServicesManager.h"
#include "game/services/AttributionManager.h"
#include "game/services/SocialManager.h"

namespace game {

void ConnectServices(engine::Scene& scene, const services::Clients& clients) {
  // The attribution, app-services and social components read this pointer in Awake; set later, it
  // would leave them idle.
  for (AdManager* c : scene.FindComponents<AdManager>()) c->SetClients(&clients);
  for (AttributionManager* c : scene.FindComponents<AttributionManager>()) c->SetClients(&clients);
  for (AppServicesManager* c : scene.FindComponents<AppServicesManager>()) c->SetClients(&clients);
  for (SocialManager* c : scene.FindComponents<SocialManager>()) c->SetClients(&clients);
}

}  // namespace game
