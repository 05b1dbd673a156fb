// Hands the outside clients to the components that talk to them. The engine
// knows nothing of these clients: the program owns them and gives each service
// component its own before the scene wakes.
#pragma once

#include "services/Clients.h"

namespace engine {
class Scene;
}

namespace game {

// Gives every advertising, attribution, app-services and social component of
// `scene` the clients in `clients`, which must outlive the scene. Call it while
// the scene is still being built (between BeginBuild and EndBuild), so that
// their creation handlers see the clients. A component copied from a template
// later gets none and does without, as with a missing client.
void ConnectServices(engine::Scene& scene, const services::Clients& clients);

}  // namespace game
