// soulrope: the game, in a window or headless, and the replays of its sessions.
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/Autoplay.h"
#include "app/Milestones.h"
#include "app/Options.h"
#include "app/Recorder.h"
#include "app/ReplayPlayer.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Summary.h"
#include "app/WindowGame.h"
#include "engine/SceneLoader.h"
#include "view/TextAtlas.h"

namespace {

// Used for replays; a live game loads its font on main's worker instead. The font can be a local
// because RunWindowed returns only once the run is over.
int Windowed(app::Session& session, app::Options& options, const app::replay::File* replay) {
  view::TextAtlas font;
  std::string error;
  if (!font.LoadFile(SOULROPE_FONT, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  return app::RunWindowed(session, options, font, replay);
}

// Exits with 2 when the recording can't be loaded or doesn't fit the session, and 1 when the
// session, font or record file fails; otherwise the window run or the replay report decides.
int Replay(const app::Options& given) {
  std::string error;
  app::replay::File file;
  if (!app::LoadReplay(given.replayPath, given.replayAnyway, &file, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 2;
  }
  app::Options options;
  app::SessionPreset preset;
  app::ReplayOptions(file, given, &options, &preset);
  app::Session session;
  if (!session.Open(options, &error, &preset)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  // The recording is compared with an opened session, so this has to wait until Open has
  // succeeded. An empty string means it fits.
  if (std::string why = app::ReplayMismatch(file, session); !why.empty()) {
    if (!given.replayAnyway) {
      std::fprintf(stderr, "soulrope: %s: %s; --replay-anyway plays it regardless\n", given.replayPath.c_str(),
                   why.c_str());
      return 2;
    }
    std::fprintf(stderr, "soulrope: %s: %s; playing it anyway\n", given.replayPath.c_str(), why.c_str());
  }
  if (!options.headless) return Windowed(session, options, &file);
  // --record while replaying keeps the same inputs under this build's rules and
  // scene: how recorded test sessions are brought up to date after a rule change.
  std::unique_ptr<app::Recorder> recorder;
  if (!options.recordPath.empty()) {
    recorder = std::make_unique<app::Recorder>(session, file.header.value("mode", std::string("headless")));
    if (!recorder->StreamTo(options.recordPath, &error)) {
      std::fprintf(stderr, "soulrope: %s\n", error.c_str());
      return 1;
    }
    // The session gets a bare pointer while ownership stays here, so the recorder must outlast the
    // last step below.
    session.SetRecorder(recorder.get());
  }
  app::ReplayPlayer player(file, session);
  app::Milestones milestones;
  while (!player.done()) {
    player.Step();
    milestones.Observe(session);
  }
  const std::string summary = app::Summary(session, &milestones);
  if (recorder && !recorder->Finish(summary, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  return app::ReportReplay(file, player, summary);
}

}  // namespace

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
  // Branches off before the options below are touched, so autoplay's change to adClose never
  // reaches a replay.
  if (!options.replayPath.empty()) return Replay(options);

  if (options.autoplay) options.adClose = -1.0f;  // the bot closes ads itself
  app::Session session;
  if (!options.headless) {
    view::TextAtlas font;
    // The game is built on a session that isn't open yet; the loader below opens it. Session and
    // font are declared first so that they outlive the game.
    app::WindowGame game(session, options);
    const int status = app::OpenWhileLoading(game, font, [&](std::string* loadError) {
      if (!session.Open(options, loadError)) {
        *loadError = engine::ErrorLine(*loadError);
        // Status 2 means an option was at fault, 1 that opening failed otherwise. The message goes
        // back through loadError, since OpenWhileLoading prints it.
        return session.optionError() ? 2 : 1;
      }
      if (!app::CheckClickTargets(options.clicks, session.scene(), loadError)) return 2;
      return font.LoadFile(SOULROPE_FONT, loadError) ? 0 : 1;
    });
    if (status != 0) return status;
    while (game.Step()) {
    }
    return game.Finish();
  }
  if (!session.Open(options, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", engine::ErrorLine(error).c_str());
    return session.optionError() ? 2 : 1;
  }
  if (!app::CheckClickTargets(options.clicks, session.scene(), &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 2;
  }

  std::unique_ptr<app::Recorder> recorder;
  if (!options.recordPath.empty()) {
    recorder = std::make_unique<app::Recorder>(session, "headless");
    if (!recorder->StreamTo(options.recordPath, &error)) {
      std::fprintf(stderr, "soulrope: %s\n", error.c_str());
      return 1;
    }
    session.SetRecorder(recorder.get());
  }
  app::Script script(options.stick, options.keys, options.clicks);
  engine::Scene& scene = session.scene();
  const double dt = options.frameDt;
  // Rounded, because the division can land just under a whole number: a quotient of 2.9999999
  // gives 3 frames, where a plain cast would give 2.
  const auto frames = static_cast<long long>(std::llround(options.seconds / dt));
  std::unique_ptr<app::Autoplay> bot;
  if (options.autoplay) {
    bot = std::make_unique<app::Autoplay>(session);
    if (options.autoplayNoise > 0.0f) bot->SetNoise(options.autoplayNoise, session.seed());
  }
  app::Milestones milestones;
  // Script and bot act before the frame that should see their input, and milestones are read after
  // it.
  for (long long i = 0; i < frames; ++i) {
    script.Apply(session);
    if (bot) bot->Act();
    // A negative opening time turns the schedule off. The closing time itself is already outside:
    // with 5 and 8, the screen is open at 5 and closed at 8.
    if (options.socialOpenAt >= 0.0) {
      const double now = scene.time().unscaledTime();
      session.SetSocialScreen(now >= options.socialOpenAt && now < options.socialCloseAt);
    }
    session.Frame(options.frameDt);
    milestones.Observe(session);
  }
  // Clicks that missed are reported on stderr and leave the exit status alone; stdout carries just
  // the summary.
  for (const std::string& m : script.missedClicks()) std::fprintf(stderr, "soulrope: --click %s\n", m.c_str());
  const std::string summary = app::Summary(session, &milestones, bot.get());
  std::printf("%s\n", summary.c_str());
  if (recorder && !recorder->Finish(summary, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
