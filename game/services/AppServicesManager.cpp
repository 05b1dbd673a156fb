#include "game/services/AppServicesManager.h"

#include <string>

#include "engine/Log.h"
#include "engine/Scene.h"
#include "services/AppServicesClient.h"

namespace game {

void AppServicesManager::Awake() {
  services::AppServicesClient* client = clients_ ? clients_->appServices : nullptr;
  if (!client) return;
  engine::Log* log = &scene().log();
  std::shared_ptr<services::DependencyCheck> check = client->CheckAndFixDependenciesAsync();
  // May run on a worker thread: it touches only the client and the log, never
  // this component or the scene.
  check->ContinueWith([client, log](services::DependencyStatus status) {
    if (status == services::DependencyStatus::Available) {
      client->DefaultInstance();
    } else {
      log->Error(std::string("Could not resolve all app-services dependencies: ") +
                 services::DependencyStatusName(status));
    }
  });
}

}  // namespace game
