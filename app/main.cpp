// soulrope: the game. Until the window arrives it runs headless.
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/Autoplay.h"
#include "app/Milestones.h"
#include "app/Options.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Summary.h"
#include "app/WindowGame.h"
#include "engine/SceneLoader.h"
#include "view/TextAtlas.h"

int main(int argc, char** argv) {
  app::Options options;
  std::string error;
  if (!app::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(app::HelpText(), stdout);
    return 0;
  }

  if (options.autoplay) options.adClose = -1.0f;  // the bot closes ads itself
  app::Session session;
  if (!session.Open(options, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", engine::ErrorLine(error).c_str());
    return session.optionFault() ? 2 : 1;
  }
  if (!app::CheckClickTargets(options.clicks, session.scene(), &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 2;
  }
  if (!options.headless) {
    view::TextAtlas font;
    if (!font.LoadFile(SOULROPE_FONT, &error)) {
      std::fprintf(stderr, "soulrope: %s\n", error.c_str());
      return 1;
    }
    return app::RunWindowed(session, options, font);
  }

  app::Script script(options.stick, options.keys, options.clicks);
  engine::Scene& scene = session.scene();
  const double dt = options.frameDt;
  const auto frames = static_cast<long long>(std::llround(options.seconds / dt));
  std::unique_ptr<app::Autoplay> bot;
  if (options.autoplay) bot = std::make_unique<app::Autoplay>(session);
  app::Milestones milestones;
  for (long long i = 0; i < frames; ++i) {
    script.Apply(scene);
    if (bot) bot->Act();
    if (auto* social = session.social(); social && options.socialOpenAt >= 0.0) {
      double now = scene.time().unscaledTime();
      if (!social->screenOpen() && now >= options.socialOpenAt && now < options.socialCloseAt) social->OpenScreen();
      if (social->screenOpen() && now >= options.socialCloseAt) social->CloseScreen();
    }
    session.Frame(options.frameDt);
    milestones.Observe(session);
  }
  for (const std::string& m : script.missedClicks()) std::fprintf(stderr, "soulrope: --click %s\n", m.c_str());
  std::printf("%s\n", app::Summary(session, &milestones, bot.get()).c_str());
  return 0;
}
