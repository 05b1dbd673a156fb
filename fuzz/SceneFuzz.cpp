// libFuzzer target: any bytes as a scene file. A file either loads, and then
// plays a few frames, or is refused with one line; nothing may crash, hang or
// abort inside Box2D. Odd-sized inputs load as the game loads its town (every
// required reference and component), even-sized ones as tests load a scene.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "engine/SceneLoader.h"
#include "game/Components.h"
#include "game/services/ServiceClients.h"
#include "services/SimulatedClients.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (game::RegisterComponents(), true);
  static_cast<void>(registered);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  engine::Log log;
  engine::MemoryPrefs prefs;
  engine::Scene scene(log, prefs, 1);
  // The outside clients a played scene talks to, on the scene's own clock.
  services::Clock clock = [&scene]() { return scene.time().unscaledTime(); };
  services::SimulatedAdSettings ad;
  services::SimulatedAdClient ads(ad, clock);
  services::SimulatedAttributionClient attribution;
  services::SimulatedSocialClient social(clock);
  services::Clients clients;
  clients.ads = &ads;
  clients.attribution = &attribution;
  clients.social = &social;

  engine::SceneLoader loader(scene);
  if (size % 2 == 1) loader.RequireComplete(game::RequiredComponents());
  std::string error;
  // As the game does: the service components get their clients before anything wakes.
  scene.BeginBuild();
  const bool loaded = loader.LoadText(text, "fuzz.json", &error);
  if (loaded) game::ConnectServices(scene, clients);
  scene.EndBuild();
  if (!loaded) {
    if (error.empty()) Broken("refused without a reason", error);
    if (engine::HasControls(error)) Broken("an error line that is not one plain line", error);
    if (error.size() > 4096) Broken("an error line that carries the file", error.substr(0, 200));
    return 0;
  }
  for (int frame = 0; frame < 8; ++frame) {
    ads.Tick();
    social.Tick();
    scene.Frame(0.05f);
  }
  return 0;
}
