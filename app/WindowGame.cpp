#include "app/WindowGame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "app/Autoplay.h"
#include "app/Milestones.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Summary.h"
#include "engine/Button.h"
#include "engine/Joystick.h"
#include "engine/Scene.h"
#include "view/Png.h"
#include "view/Renderer.h"
#include "view/Audio.h"
#include "view/SoundCues.h"
#include "view/TouchJoystick.h"
#include "view/Window.h"

#ifndef SOULROPE_FONT
#define SOULROPE_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
#endif

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

template <class T>
T Median(std::vector<T> v) {
  if (v.empty()) return T{};
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

engine::Joystick* FindJoystick(engine::Scene& scene) { return scene.FindComponent<engine::Joystick>(); }

}  // namespace

int RunWindowed(Session& session, Options& options) {
  const bool shots = !options.screenshots.empty();
  view::Window window;
  std::string error;
  if (!window.Open(options.width, options.height, shots, options.vsync && !shots, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  view::Renderer renderer;
  if (!renderer.Init(SOULROPE_FONT, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  view::Audio audio;
  if (!shots && !audio.Open(&error)) std::fprintf(stderr, "soulrope: no sound: %s\n", error.c_str());
  view::SoundCues cues;

  engine::Scene& scene = session.scene();
  Script script(options.stick, options.keys, options.clicks);
  std::unique_ptr<Autoplay> bot;
  if (options.autoplay) bot = std::make_unique<Autoplay>(session);
  Milestones milestones;
  view::TouchJoystick stick;
  std::map<int64_t, engine::Button*> pressed;  // buttons a pointer went down on
  engine::WeakRef<engine::Joystick> joystick(FindJoystick(scene));

  ViewStats stats;
  stats.gl = window.glVersion();
  std::vector<int> drawCalls;
  std::vector<double> frameMs;
  bool paused = false;
  size_t nextShot = 0;
  auto last = Clock::now();

  for (;;) {
    view::WindowEvents ev;
    window.Poll(&ev);
    if (ev.quit) break;
    if (ev.background && !paused) {
      paused = true;
      audio.SetPaused(true);
    }
    if (ev.foreground && paused) {
      paused = false;
      audio.SetPaused(false);
      last = Clock::now();  // the time away is not game time
    }
    services::SimulatedAdClient* ads = session.ads();
    services::SimulatedSocialClient* social = session.social();
    const bool adUp = ads && ads->showing().active;
    const bool socialUp = social && social->screenOpen();
    engine::Joystick* js = joystick.get();
    const bool stickShown = js && js->gameObject()->activeInHierarchy();

    for (const view::PointerEvent& p : ev.pointers) {
      if (p.kind == view::PointerEvent::Down) {
        bot.reset();  // a touch hands the game back to the player
        if (adUp) {
          if (renderer.AdCloseAt(p.x, p.y)) ads->Close();
          continue;
        }
        if (socialUp) {
          if (renderer.SocialCloseAt(p.x, p.y)) social->CloseScreen();
          continue;
        }
        // A touch that starts on a button never moves the joystick.
        if (engine::Button* b = renderer.ButtonAt(p.x, p.y)) {
          pressed[p.id] = b;
          continue;
        }
        if (stickShown) stick.Down(p.id, {p.x, p.y}, (js ? js->handleRange : 100.0f) * renderer.uiScale());
      } else if (p.kind == view::PointerEvent::Move) {
        stick.Move(p.id, {p.x, p.y});
      } else {
        auto it = pressed.find(p.id);
        if (it != pressed.end()) {
          // A tap: released over the button it started on.
          if (renderer.ButtonAt(p.x, p.y) == it->second && it->second->Click()) audio.Play(view::Sound::Click);
          pressed.erase(it);
        }
        stick.Up(p.id);
      }
    }
    for (const view::KeyEvent& k : ev.keys) scene.input().SetKey(k.key, k.down);

    if (paused && !shots) {
      view::FrameStats fs;
      view::Overlay o;
      renderer.Draw(scene, 1, 1, o, &fs);  // keeps the context alive; nothing moves
      window.Swap();
      continue;
    }

    auto begin = Clock::now();
    float dt = shots ? options.frameDt : std::chrono::duration<float>(begin - last).count();
    last = begin;
    // The stick follows the finger; while the joystick is hidden it cannot be held.
    if (!stickShown) stick.Cancel();
    if (bot) {
      bot->Act();
    } else if (js && stickShown && (stick.active() || options.stick.empty())) {
      js->SetInput(stick.value());
    }
    script.Apply(scene);
    session.Frame(dt);
    milestones.Observe(session);

    // A screenshot run draws only the frames it pictures.
    if (shots) {
      if (nextShot >= options.screenshots.size()) break;
      if (scene.time().frameTime() + 1e-6 < options.screenshots[nextShot].at) continue;
    }
    int w = 1, h = 1;
    window.DrawableSize(&w, &h);
    view::Overlay o;
    o.joystickShown = stickShown && stick.active();
    o.joystickCenter = stick.center();
    o.joystickKnob = stick.knob();
    o.joystickRadius = stick.radius();
    if (ads && ads->showing().active) {
      o.adShown = true;
      o.adRewarded = ads->showing().rewarded;
      o.adCountdown = ads->CountdownLeft();
    }
    o.socialShown = social && social->screenOpen();
    o.autoplay = bot != nullptr && !shots;
    view::FrameStats fs;
    renderer.Draw(scene, w, h, o, &fs);
    cues.Observe(scene, audio);
    drawCalls.push_back(fs.drawCalls);
    frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    if (shots) {
      std::vector<uint8_t> rgba;
      int pw, ph;
      if (!window.ReadPixels(&rgba, &pw, &ph) || !view::WritePng(options.screenshots[nextShot].path, rgba, pw, ph)) {
        std::fprintf(stderr, "soulrope: cannot write the screenshot %s\n", options.screenshots[nextShot].path.c_str());
        return 1;
      }
      ++nextShot;
    }
    window.Swap();
  }

  stats.framesDrawn = static_cast<int>(drawCalls.size());
  stats.drawCallsMedian = Median(drawCalls);
  stats.drawCallsMax = drawCalls.empty() ? 0 : *std::max_element(drawCalls.begin(), drawCalls.end());
  stats.frameMsMedian = Median(frameMs);
  stats.frameMsMax = frameMs.empty() ? 0.0 : *std::max_element(frameMs.begin(), frameMs.end());
  std::printf("%s\n", Summary(session, &milestones, bot.get(), &stats).c_str());
  return 0;
}

}  // namespace app
