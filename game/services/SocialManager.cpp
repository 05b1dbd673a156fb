/*
 * Activates the app at once if the client is already initialised; otherwise starts initialisation
 * and activates from its callback.
 */
#include "game/services/SocialManager.h"

#include "engine/Log.h"
#include "engine/Scene.h"
#include "services/SocialClient.h"

namespace game {

void SocialManager::Awake() {
  services::SocialClient* client = clients_ ? clients_->social : nullptr;
  if (!client) return;
  if (client->IsInitialized()) {
    client->ActivateApp();
    return;
  }
  // The client may call back after this component is gone; the weak reference then yields null and
  // the call is dropped.
  engine::WeakRef<SocialManager> self(this);
  client->Init(
      [self]() {
        if (SocialManager* s = self.get()) s->InitCallback();
      },
      [self](bool shown) {
        if (SocialManager* s = self.get()) s->OnHideGame(shown);
      });
}

void SocialManager::InitCallback() {
  services::SocialClient* client = clients_ ? clients_->social : nullptr;
  if (client && client->IsInitialized())
    client->ActivateApp();
  else
    scene().log().Info("The social client failed to initialise");
}

// Returning to the game sets 1, whatever the scale was before.
void SocialManager::OnHideGame(bool isGameShown) { scene().time().SetTimeScale(isGameShown ? 1.0f : 0.0f); }

}  // namespace game
