#include "app/WindowGame.h"

#include <nlohmann/json.hpp>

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

WindowGame::WindowGame(Session& session, Options& options)
    : session_(session), options_(options), shots_(!options.screenshots.empty()),
      script_(options.stick, options.keys, options.clicks) {}

WindowGame::~WindowGame() = default;

bool WindowGame::Open(const view::TextAtlas& font, std::string* error) {
  if (!window_.Open(options_.width, options_.height, shots_, options_.vsync && !shots_, error)) return false;
  if (!renderer_.Init(font, error)) return false;
  resolution_.Open(window_, options_.adaptiveResolution && !shots_);
  std::string audioError;
  if (!shots_ && !audio_.Open(&audioError)) std::fprintf(stderr, "soulrope: playing without sound (%s)\n", audioError.c_str());
  if (options_.autoplay) bot_ = std::make_unique<Autoplay>(session_);
  joystick_ = FindJoystick(session_.scene());
  stats_.gl = window_.glVersion();
  last_ = Clock::now();
  return true;
}

void WindowGame::SetVisible(bool visible) {
  if (!visible && !paused_) {
    paused_ = true;
    audio_.SetPaused(true);
  } else if (visible && paused_) {
    paused_ = false;
    audio_.SetPaused(false);
    last_ = Clock::now();  // the time away is not game time
  }
}

void WindowGame::HandlePointers(const std::vector<view::PointerEvent>& pointers, bool stickShown) {
  services::SimulatedAdClient* ads = session_.ads();
  services::SimulatedSocialClient* social = session_.social();
  const bool adUp = ads && ads->showing().active;
  const bool socialUp = social && social->screenOpen();
  engine::Joystick* js = joystick_.get();
  for (const view::PointerEvent& p : pointers) {
    if (p.kind == view::PointerEvent::Down) {
      bot_.reset();  // a touch hands the game back to the player
      if (adUp) {
        if (renderer_.AdCloseAt(p.x, p.y)) ads->Close();
        continue;
      }
      if (socialUp) {
        if (renderer_.SocialCloseAt(p.x, p.y)) social->CloseScreen();
        continue;
      }
      // A touch that starts on a button never moves the joystick.
      if (engine::Button* b = renderer_.ButtonAt(p.x, p.y)) {
        pressed_[p.id] = b;
        continue;
      }
      if (stickShown) stick_.Down(p.id, {p.x, p.y}, (js ? js->handleRange : 100.0f) * renderer_.uiScale());
    } else if (p.kind == view::PointerEvent::Move) {
      stick_.Move(p.id, {p.x, p.y});
    } else {
      auto it = pressed_.find(p.id);
      if (it != pressed_.end()) {
        // A tap: released over the button it started on.
        if (renderer_.ButtonAt(p.x, p.y) == it->second && it->second->Click()) audio_.Play(view::Sound::Click);
        pressed_.erase(it);
      }
      stick_.Up(p.id);
    }
  }
}

bool WindowGame::Step() {
  engine::Scene& scene = session_.scene();
  view::WindowEvents ev;
  window_.Poll(&ev);
  if (ev.quit) return false;
  if (ev.background) SetVisible(false);
  if (ev.foreground) SetVisible(true);
  engine::Joystick* js = joystick_.get();
  const bool stickShown = js && js->gameObject()->activeInHierarchy();
  HandlePointers(ev.pointers, stickShown);
  for (const view::KeyEvent& k : ev.keys) scene.input().SetKey(k.key, k.down);
  if (paused_ && !shots_) return true;  // nothing moves, nothing is drawn

  auto begin = Clock::now();
  float dt = shots_ ? options_.frameDt : std::chrono::duration<float>(begin - last_).count();
  last_ = begin;
  // The stick follows the finger; while the joystick is hidden it cannot be held.
  if (!stickShown) stick_.Cancel();
  if (bot_) {
    bot_->Act();
  } else if (js && stickShown && (stick_.active() || options_.stick.empty())) {
    js->SetInput(stick_.value());
  }
  script_.Apply(scene);
  session_.Frame(dt);
  milestones_.Observe(session_);

  // A screenshot run draws only the frames it pictures.
  if (shots_) {
    if (nextShot_ >= options_.screenshots.size()) return false;
    if (scene.time().frameTime() + 1e-6 < options_.screenshots[nextShot_].at) return true;
  }
  int w = 1, h = 1;
  window_.DrawableSize(&w, &h);
  view::Overlay o;
  o.joystickShown = stickShown && stick_.active();
  o.joystickCenter = stick_.center();
  o.joystickKnob = stick_.knob();
  o.joystickRadius = stick_.radius();
  services::SimulatedAdClient* ads = session_.ads();
  if (ads && ads->showing().active) {
    o.adShown = true;
    o.adRewarded = ads->showing().rewarded;
    o.adCountdown = ads->CountdownLeft();
  }
  services::SimulatedSocialClient* social = session_.social();
  o.socialShown = social && social->screenOpen();
  o.autoplay = bot_ != nullptr && !shots_;
  view::FrameStats fs;
  resolution_.Frame(shots_ ? 0.0 : dt * 1000.0, window_, renderer_);
  renderer_.Draw(scene, w, h, o, &fs);
  cues_.Observe(scene, audio_);
  drawCalls_.push_back(fs.drawCalls);
  frameMs_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  // Keep the figures bounded in a long session: a sliding window is enough.
  if (drawCalls_.size() > 20000) {
    drawCalls_.erase(drawCalls_.begin(), drawCalls_.begin() + 10000);
    frameMs_.erase(frameMs_.begin(), frameMs_.begin() + 10000);
  }
  if (shots_) {
    std::vector<uint8_t> rgba;
    int pw, ph;
    if (!window_.ReadPixels(&rgba, &pw, &ph) || !view::WritePng(options_.screenshots[nextShot_].path, rgba, pw, ph)) {
      std::fprintf(stderr, "soulrope: cannot write the screenshot %s\n", options_.screenshots[nextShot_].path.c_str());
      failed_ = true;
      return false;
    }
    ++nextShot_;
  }
  window_.Swap();
  return true;
}

std::string WindowGame::StateJson() {
  stats_.framesDrawn = static_cast<int>(drawCalls_.size());
  stats_.drawCallsMedian = Median(drawCalls_);
  stats_.drawCallsMax = drawCalls_.empty() ? 0 : *std::max_element(drawCalls_.begin(), drawCalls_.end());
  stats_.frameMsMedian = Median(frameMs_);
  stats_.frameMsMax = frameMs_.empty() ? 0.0 : *std::max_element(frameMs_.begin(), frameMs_.end());
  std::string summary = Summary(session_, &milestones_, bot_.get(), &stats_);
  // Where the drawn buttons are, in window pixels, so a test can tap them as a finger would.
  nlohmann::json j = nlohmann::json::parse(summary, nullptr, false);
  if (!j.is_object()) return summary;
  nlohmann::json buttons = nlohmann::json::object();
  for (const auto& [r, b] : renderer_.buttons())
    buttons[b->gameObject()->Path()] = {r.x0, r.y0, r.x1, r.y1, b->interactable};
  j["buttons"] = buttons;
  resolution_.Report(j["view"]);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int WindowGame::Finish() {
  std::printf("%s\n", StateJson().c_str());
  return failed_ ? 1 : 0;
}

int RunWindowed(Session& session, Options& options, const view::TextAtlas& font) {
  WindowGame game(session, options);
  std::string error;
  if (!game.Open(font, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  while (game.Step()) {
  }
  return game.Finish();
}

}  // namespace app
