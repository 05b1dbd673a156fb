#include "app/WindowGame.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#ifndef __EMSCRIPTEN__
#include <thread>
#endif

#include "app/Autoplay.h"
#include "app/Milestones.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Summary.h"
#include "engine/Button.h"
#include "engine/Input.h"
#include "engine/Joystick.h"
#include "engine/Scene.h"
#include "game/ui/InGameView.h"
#include "game/ui/ViewController.h"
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

// A page cannot open a replay file: playing one back is the desktop's, and the
// browser build leaves the player out of its download.
#ifdef __EMSCRIPTEN__
constexpr bool kPlaysReplays = false;
#else
constexpr bool kPlaysReplays = true;
#endif

}  // namespace

WindowGame::WindowGame(Session& session, Options& options, const replay::File* replay)
    : session_(session), options_(options), shots_(!options.screenshots.empty()),
      script_(options.stick, options.keys, options.clicks), player_(session, options), replay_(replay) {}

WindowGame::~WindowGame() {
  if (session_.recorder() == recorder_.get()) session_.SetRecorder(nullptr);
}

bool WindowGame::Open(const view::TextAtlas& font, std::string* error) {
  if (!window_.Open(options_.width, options_.height, shots_, options_.vsync && !shots_, error)) return false;
  if (!renderer_.Init(font, error)) return false;
  resolution_.Open(window_, options_.adaptiveResolution && !shots_);
  if (kPlaysReplays && replay_) {
    replayer_ = std::make_unique<ReplayPlayer>(*replay_, session_);
  } else {
    // The bot plays screenshot runs too: the README's pictures come from its games.
    if (options_.autoplay) bot_ = std::make_unique<Autoplay>(session_);
    if (bot_ && options_.autoplayNoise > 0.0f) bot_->SetNoise(options_.autoplayNoise, session_.seed());
  }
  if (!(kPlaysReplays && replay_) && !shots_) {
#ifdef __EMSCRIPTEN__
    recorder_ = std::make_unique<Recorder>(session_, "browser");
#else
    recorder_ = std::make_unique<Recorder>(session_, "window");
#endif
    if (!options_.recordPath.empty() && !recorder_->StreamTo(options_.recordPath, error)) return false;
    session_.SetRecorder(recorder_.get());
  }
  joystick_ = FindJoystick(session_.scene());
  // After the recorder: the player's steering choice is an input like any other.
  player_.Open(audio_, !replay_);
  stats_.gl = window_.glVersion();
  last_ = lastBegin_ = Clock::now();
  return true;
}

void WindowGame::SetVisible(bool visible) {
  if (!visible && !paused_) {
    paused_ = true;
    audio_.SetPaused(true);
    session_.NotePause(true);
  } else if (visible && paused_) {
    paused_ = false;
    audio_.SetPaused(false);
    session_.NotePause(false);
    last_ = Clock::now();  // the time away is not game time
  }
}

float WindowGame::StickRadius() {
  engine::Joystick* js = joystick_.get();
  return (js ? js->handleRange : 100.0f) * renderer_.uiScale();
}

void WindowGame::HandlePointers(const std::vector<view::PointerEvent>& pointers, bool stickShown) {
  services::SimulatedAdClient* ads = session_.ads();
  services::SimulatedSocialClient* social = session_.social();
  const bool adUp = ads && ads->showing().active;
  const bool socialUp = social && social->screenOpen();
  for (const view::PointerEvent& p : pointers) {
    if (p.kind == view::PointerEvent::Down) {
      bot_.reset();  // a touch hands the game back to the player
      if (adUp) {
        if (renderer_.AdCloseAt(p.x, p.y)) session_.CloseAd();
        continue;
      }
      if (socialUp) {
        if (renderer_.SocialCloseAt(p.x, p.y)) session_.SetSocialScreen(false);
        continue;
      }
      // The settings panel, when up, takes every touch.
      if (player_.PointerDown(p.id, p.x, p.y, renderer_)) continue;
      // A touch that starts on a button never moves the joystick.
      if (engine::Button* b = renderer_.ButtonAt(p.x, p.y)) {
        pressed_[p.id] = b;
        pressedAt_[p.id] = Clock::now();
        continue;
      }
      held_[p.id] = {{p.x, p.y}, {p.x, p.y}};
      if (stickShown) stick_.Down(p.id, {p.x, p.y}, StickRadius());
    } else if (p.kind == view::PointerEvent::Move) {
      auto h = held_.find(p.id);
      if (h != held_.end()) h->second.at = {p.x, p.y};
      stick_.Move(p.id, {p.x, p.y});
    } else {
      held_.erase(p.id);
      if (player_.PointerUp(p.id, p.x, p.y, renderer_)) continue;
      auto it = pressed_.find(p.id);
      if (it != pressed_.end()) {
        // A tap: released over the button it started on.
        if (renderer_.ButtonAt(p.x, p.y) == it->second && session_.Click(it->second)) audio_.Play(view::Sound::Click);
        pressed_.erase(it);
      }
      pressedAt_.erase(p.id);
      stick_.Up(p.id);
    }
  }
}

engine::Button* WindowGame::SettingsButton() const {
  game::ViewController* vc = game::ViewController::instance;
  game::InGameView* hud = vc ? vc->GetView<game::InGameView>() : nullptr;
  return hud ? hud->settingsButtonControl() : nullptr;
}

// The settings button, held down for a second, keeps the session's replay:
// the way to it on a phone, which has no F9.
void WindowGame::CheckLongPress(Clock::time_point now) {
  for (auto it = pressedAt_.begin(); it != pressedAt_.end();) {
    auto b = pressed_.find(it->first);
    const bool settings = b != pressed_.end() && b->second && b->second == SettingsButton();
    if (settings && now - it->second >= std::chrono::seconds(1)) {
      pressed_.erase(b);  // a long press is not also a tap
      it = pressedAt_.erase(it);
      SaveReplay();
    } else {
      ++it;
    }
  }
}

// --social-screen: the social client's screen covers the game from A to B
// seconds of the run, unless the player closes it first.
void WindowGame::SocialScreenSchedule() {
  if (options_.socialOpenAt < 0.0) return;
  const double now = session_.scene().time().unscaledTime();
  if (!socialOpened_ && now >= options_.socialOpenAt) {
    socialOpened_ = true;
    if (now < options_.socialCloseAt) session_.SetSocialScreen(true);
  }
  if (socialOpened_ && !socialClosed_ && now >= options_.socialCloseAt) {
    socialClosed_ = true;
    session_.SetSocialScreen(false);
  }
}

// The real time since the last frame, in whole 1/4096 s steps; what is left
// over goes to the next frame, so game time keeps up with the clock.
float WindowGame::QuantizedDelta(Clock::time_point now) {
  carry_ += std::chrono::duration<double>(now - last_).count();
  last_ = now;
  // A stall adds at most what the scene takes in one frame.
  if (carry_ > 1.0) carry_ = 1.0;
  const double steps = std::floor(carry_ * 4096.0);
  carry_ -= steps / 4096.0;
  return static_cast<float>(steps) * replay::kDtQuantum;
}

// Plays the frames whose recorded time has come, at the recorded pace times the speed.
bool WindowGame::StepReplay(Clock::time_point now) {
  // A stall (a slow first frame, a window being dragged) slows the replay
  // down rather than skipping it ahead: at most a tenth of a second a frame.
  const double real = std::min(0.1, std::chrono::duration<double>(now - last_).count());
  last_ = now;
  replayBudget_ += real * options_.replaySpeed;
  while (!replayer_->done() && replayBudget_ >= replayer_->NextDt()) {
    replayBudget_ -= replayer_->NextDt();
    replayer_->Step();
    milestones_.Observe(session_);
  }
  return !replayer_->done();
}

void WindowGame::OpenAudio() {
  audioTried_ = true;
  std::string audioError;
  if (!audio_.Open(&audioError)) std::fprintf(stderr, "soulrope: playing without sound (%s)\n", audioError.c_str());
}

void WindowGame::TrimFigures() {
  drawCalls_.erase(drawCalls_.begin(), drawCalls_.begin() + 10000);
  frameMs_.erase(frameMs_.begin(), frameMs_.begin() + 10000);
}

bool WindowGame::SaveShot() {
  std::vector<uint8_t> rgba;
  int pw, ph;
  if (!window_.ReadPixels(&rgba, &pw, &ph) || !view::WritePng(options_.screenshots[nextShot_].path, rgba, pw, ph)) {
    std::fprintf(stderr, "soulrope: cannot write the screenshot %s\n", options_.screenshots[nextShot_].path.c_str());
    failed_ = true;
    return false;
  }
  ++nextShot_;
  return true;
}

bool WindowGame::Step() {
  // Opening the sound device can take a tenth of a second: only once a frame is up.
  if (presented_ && !audioTried_ && !shots_) OpenAudio();
  engine::Scene& scene = session_.scene();
  view::WindowEvents ev;
  window_.Poll(&ev);
  if (ev.quit) return false;
  if (ev.background) SetVisible(false);
  if (ev.foreground) SetVisible(true);
  if (ev.saveReplay) SaveReplay();
  engine::Joystick* js = joystick_.get();
  // Steering by touch is off while the arrow keys steer or the settings are up.
  const bool stickShown =
      js && js->gameObject()->activeInHierarchy() && player_.touchSteers() && !player_.panelOpen();
  auto begin = Clock::now();
  // The real time between frames, for the adaptive resolution (not the game's quantised time).
  const double frameMs = std::chrono::duration<double, std::milli>(begin - lastBegin_).count();
  lastBegin_ = begin;
  if (kPlaysReplays && replayer_) {
    // A replay takes no input: it plays what was recorded.
    if (paused_) return true;
    if (!StepReplay(begin)) return false;
  } else {
    if (!ev.pointers.empty()) HandlePointers(ev.pointers, stickShown);
    if (!pressedAt_.empty()) CheckLongPress(begin);
    for (const view::KeyEvent& k : ev.keys) {
      session_.SetKey(k.key, k.down);
      if (k.key == engine::Key::Escape && k.down) player_.Back();
    }
    if (paused_ && !shots_) return true;  // nothing moves, nothing is drawn

    float dt = shots_ ? options_.frameDt : QuantizedDelta(begin);
    // The stick follows the finger; while the joystick is hidden it cannot be held.
    // When it is back, a finger still down takes it up again, centred where that
    // finger went down, so a finger held to one side steers that way at once.
    if (!stickShown) {
      // A finger cut off by the settings panel or the keys lets the joystick go.
      if (stick_.active() && js && !bot_) js->SetInput({});
      stick_.Cancel();
    } else if (!stick_.active() && !held_.empty()) {
      const auto& [id, h] = *held_.begin();
      stick_.Down(id, h.down, StickRadius());
      stick_.Move(id, h.at);
    }
    if (bot_) {
      bot_->Act();
    } else if (js && stickShown && (stick_.active() || options_.stick.empty())) {
      js->SetInput(replay::QuantizeStick(stick_.value()));
    }
    script_.Apply(session_);
    SocialScreenSchedule();
    session_.Frame(dt);
    milestones_.Observe(session_);
  }
  // The player steered: by touch or a script through the joystick, or by the arrow keys.
  const engine::Input& in = scene.input();
  const bool steered = !bot_ && !replayer_ &&
                       ((js && js->value().SqrMagnitude() > 0.09f) || in.GetKey(engine::Key::UpArrow) ||
                        in.GetKey(engine::Key::DownArrow) || in.GetKey(engine::Key::LeftArrow) ||
                        in.GetKey(engine::Key::RightArrow));
  player_.Observe(steered, !bot_ && !replayer_);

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
  player_.Fill(&o);
  view::FrameStats fs;
  resolution_.Frame(shots_ ? 0.0 : frameMs, window_, renderer_);
  renderer_.Draw(scene, w, h, o, &fs);
  cues_.Observe(scene, player_.cues());
  drawCalls_.push_back(fs.drawCalls);
  frameMs_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  // Keep the figures bounded in a long session: a sliding window is enough.
  if (drawCalls_.size() > 20000) TrimFigures();
  if (shots_ && !SaveShot()) return false;
  window_.Swap();
  presented_ = true;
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
  nlohmann::json j = nlohmann::json::parse(summary.data(), summary.data() + summary.size(), nullptr, false);
  if (!j.is_object()) return summary;
  nlohmann::json buttons = nlohmann::json::object();
  for (const auto& [r, b] : renderer_.buttons())
    buttons[b->gameObject()->Path()] = {r.x0, r.y0, r.x1, r.y1, b->interactable};
  for (const auto& [r, b] : renderer_.viewButtons()) buttons[view::Renderer::Name(b)] = {r.x0, r.y0, r.x1, r.y1, true};
  j["buttons"] = buttons;
  // Every text drawn last frame: where it is, how tall, what it must stay inside.
  nlohmann::json texts = nlohmann::json::array();
  for (const view::DrawnText& t : renderer_.texts())
    texts.push_back({{"text", t.text},
                     {"rect", {t.rect.x0, t.rect.y0, t.rect.x1, t.rect.y1}},
                     {"within", {t.within.x0, t.within.y0, t.within.x1, t.within.y1}},
                     {"px", t.px},
                     {"world", t.world}});
  j["texts"] = texts;
  int w = 1, h = 1;
  if (window_.open()) window_.DrawableSize(&w, &h);
  const view::Rect& m = renderer_.safeArea();
  j["display"] = {{"width", w}, {"height", h}, {"pixelRatio", pixelRatio_},
                 {"safe", {m.x0, m.y0, m.x1, m.y1}}};
  player_.AddState(&j);
  engine::Joystick* js = joystick_.get();
  j["stick"] = {{"shown", js && js->gameObject()->activeInHierarchy()}, {"held", stick_.active()}};
  resolution_.Report(j["view"]);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int WindowGame::Finish() {
  const std::string state = StateJson();
  if (kPlaysReplays && replayer_) return ReportReplay(*replay_, *replayer_, state);
  std::printf("%s\n", state.c_str());
  std::string error;
  if (recorder_ && !recorder_->Finish(state, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  return failed_ ? 1 : 0;
}

void WindowGame::SaveReplay() {
  if (!recorder_) return;
  const std::string bytes = recorder_->Closed(StateJson());
  if (onSaveReplay) {
    onSaveReplay(bytes);
    return;
  }
#ifndef __EMSCRIPTEN__  // the page hands the bytes to the browser above
  std::string path, error;
  if (!NewReplayPath(options_.replayDir.empty() ? DefaultReplayDir() : options_.replayDir, &path, &error) ||
      !Recorder::WriteFile(path, bytes, &error)) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return;
  }
  std::fprintf(stderr, "soulrope: replay of this session saved to %s (%zu bytes); play it with --replay %s\n",
               path.c_str(), bytes.size(), path.c_str());
  session_.log().Info("Replay saved to " + path);
#endif
}

#ifndef __EMSCRIPTEN__
int OpenWhileLoading(WindowGame& game, const view::TextAtlas& font, const std::function<int(std::string*)>& load) {
  int loadStatus = 0;
  std::string loadError, error;
  // The environment changes only before the loader starts and after it ends.
  view::ComposeTableOff compose;
  std::thread loader([&] { loadStatus = load(&loadError); });
  bool joined = false;
  game.window_.SetBeforeShowing([&] {
    // The programs compile while the town loads; Init says so if they fail.
    std::string prepareError;
    game.renderer_.Prepare(&prepareError);
    loader.join();
    joined = true;
    // The window closes unseen: its GL objects go with its context.
    if (loadStatus != 0) game.renderer_.Reset();
    return loadStatus == 0;
  });
  const bool open = game.Open(font, &error);
  if (!joined) loader.join();
  compose.Restore();
  // The load's own fault first: a bad scene file says so with or without a display.
  if (loadStatus != 0) {
    std::fprintf(stderr, "soulrope: %s\n", loadError.c_str());
    return loadStatus;
  }
  if (!open) {
    std::fprintf(stderr, "soulrope: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
#endif

int RunWindowed(Session& session, Options& options, const view::TextAtlas& font, const replay::File* replay) {
  WindowGame game(session, options, replay);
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
