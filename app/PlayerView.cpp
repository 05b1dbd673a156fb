/*
 * Runs the settings panel laid over the game and carries each change to the sound, the vibration
 * or the steering. Open comes first: it loads the settings and hooks the HUD's button, whose tap
 * only raises a flag. Observe turns that flag into an open panel, PointerDown and PointerUp then
 * pair presses by pointer id, and Press acts on a completed tap. Fill and AddState only read the
 * result, so they show the state as of the last Observe, tap or Back.
 */
#include "app/PlayerView.h"

#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Options.h"
#include "app/Session.h"
#include "engine/Button.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "engine/WebPrefs.h"
#ifndef __EMSCRIPTEN__
#include "engine/SqlitePrefs.h"
#endif
#include "game/player/Controller.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"

namespace app {

// Both pointers are null until Open sets them, so a cue played earlier is dropped.
void PlayerView::Cues::Play(view::Sound s) {
  if (audio) audio->Play(s);
  if (haptics) haptics->Pulse(s);
}

void PlayerView::Cues::SetMuted(bool muted) {
  if (audio) audio->SetMuted(muted);
}

// Only references are kept: the session and the options must outlive this object.
PlayerView::PlayerView(Session& session, const Options& options) : session_(session), options_(options) {}

// Defined here because the header only forward-declares engine::Prefs, and deleting store_ needs
// the full type.
PlayerView::~PlayerView() = default;

void PlayerView::Open(view::Audio& audio, bool steersGame) {
  steersGame_ = steersGame;
  auto report = [this](const std::string& line) {
    std::fprintf(stderr, "soulrope: %s\n", line.c_str());
    session_.log().Error(line);
  };
  // A replay plays what was recorded and never touches the player's own settings.
  if (options_.memoryPrefs || !steersGame) {
    store_ = std::make_unique<engine::MemoryPrefs>();
  } else if (auto web = engine::OpenWebPrefs("soulrope-settings")) {
    // A null result means no web store, and control falls through to the next branch.
    store_ = std::move(web);
  } else {
#ifdef __EMSCRIPTEN__
    store_ = std::make_unique<engine::MemoryPrefs>();
#else
    const std::string progress = options_.prefsPath.empty() ? engine::DefaultPrefsPath() : options_.prefsPath;
    engine::PrefsOpenResult r = engine::OpenSqlitePrefs(view::SettingsPathBeside(progress), report);
    // The problem and the store are checked separately, so a store that opened with a complaint is
    // reported and still used.
    if (!r.problem.empty()) report(r.problem);
    store_ = std::move(r.prefs);
    if (!store_) store_ = std::make_unique<engine::MemoryPrefs>();  // refused: kept in memory
#endif
  }
  std::vector<std::string> problems;
  settings_.Load(*store_, &session_.prefs(), &problems);
  for (const std::string& p : problems) report(p);

  audio_ = &audio;
  cues_.audio = &audio;
  cues_.haptics = &haptics_;
  audio.SetMuted(!settings_.sound());
  haptics_.SetEnabled(settings_.vibration());
  ApplySteering();
  if (game::ViewController* vc = game::ViewController::instance)
    if (game::InGameView* hud = vc->GetView<game::InGameView>())
      if (engine::Button* b = hud->settingsButtonControl()) b->onClick.Subscribe(b, [this]() { openAsked_ = true; });
}

game::Controller* PlayerView::controller() const { return controller_.get(); }

// The controller is looked up again whenever the weak reference is empty, so a missing one is
// retried on the next call.
void PlayerView::ApplySteering() {
  if (!controller_) controller_ = session_.scene().FindComponent<game::Controller>();
  // Until the player chooses, the scene's own choice stands. The choice is an
  // input of the game, so it goes through the session (and into a recording).
  if (steersGame_ && settings_.joystick()) session_.SetSteering(*settings_.joystick());
}

// With no controller the answer is true, the touch joystick.
bool PlayerView::touchSteers() const {
  const game::Controller* c = controller();
  return !c || c->isJoystick;
}

bool PlayerView::PointerDown(int64_t id, float x, float y, const view::Renderer& renderer) {
  if (!panelOpen_) return false;
  // A press on no button is stored too, so that its release is also taken by PointerUp.
  pressed_[id] = renderer.ViewButtonAt(x, y);
  return true;  // the panel covers the game: nothing behind it is touched
}

bool PlayerView::PointerUp(int64_t id, float x, float y, const view::Renderer& renderer) {
  auto it = pressed_.find(id);
  if (it == pressed_.end()) return false;
  const view::ViewButton down = it->second;
  // The entry goes before the tap is judged, so a press that slid off its button is used up
  // without acting.
  pressed_.erase(it);
  // A tap: released over the button it started on.
  if (panelOpen_ && down != view::ViewButton::None && renderer.ViewButtonAt(x, y) == down) {
    // Press runs before the click sound, so a tap on the sound switch has already set the new mute
    // state.
    Press(down);
    if (audio_) audio_->Play(view::Sound::Click);
  }
  return true;
}

void PlayerView::Press(view::ViewButton b) {
  switch (b) {
    case view::ViewButton::SettingsSound:
      settings_.SetSound(!settings_.sound());
      if (audio_) audio_->SetMuted(!settings_.sound());
      break;
    case view::ViewButton::SettingsVibration:
      settings_.SetVibration(!settings_.vibration());
      haptics_.SetEnabled(settings_.vibration());
      break;
    case view::ViewButton::SettingsControls:
      // Flips what is in force, not the stored choice, which may be unset: with none stored and
      // the scene on joystick, the first tap stores false.
      settings_.SetJoystick(!touchSteers());
      ApplySteering();
      break;
    case view::ViewButton::SettingsClose:
      panelOpen_ = false;
      break;
    default: break;
  }
}

bool PlayerView::Back() {
  if (panelOpen_) {
    panelOpen_ = false;
    // Forgets held pointers, so their later release returns false from PointerUp.
    pressed_.clear();
    return true;
  }
  // The upgrade menu closes as its own CLOSE button would.
  game::ViewController* vc = game::ViewController::instance;
  game::UpgradeView* menu = vc ? vc->GetView<game::UpgradeView>() : nullptr;
  if (menu && vc->current() == menu && menu->exitButton()) return session_.Click(menu->exitButton());
  return false;
}

void PlayerView::Observe(bool steered, bool hintsOn) {
  // Handled before the hints, so they are already off in the frame that opens the panel.
  if (openAsked_) {
    panelOpen_ = true;
    openAsked_ = false;
  }
  engine::Scene& scene = session_.scene();
  hints_.Observe(scene, steered, hintsOn && !panelOpen_);
  moments_.Observe(scene);
}

void PlayerView::Fill(view::Overlay* o) const {
  hints_.Fill(o);
  moments_.Fill(o);
  o->clock = static_cast<float>(session_.scene().time().time());
  o->settingsShown = panelOpen_;
  o->soundOn = settings_.sound();
  o->vibrationOn = settings_.vibration();
  o->vibrationAvailable = view::Haptics::Available();
  o->joystickOn = touchSteers();
}

void PlayerView::AddState(nlohmann::json* j) const {
  (*j)["hints"] = {{"drag", hints_.dragShown()}, {"home", hints_.homeShown()}, {"upgrade", hints_.upgradeShown()}};
  (*j)["banner"] = moments_.bannerLevel();
  (*j)["newArea"] = moments_.newArea();
  (*j)["settings"] = {{"open", panelOpen_},
                      {"sound", settings_.sound()},
                      {"vibration", settings_.vibration()},
                      {"touchSteers", touchSteers()},
                      {"vibrations", haptics_.pulses()}};
}

}  // namespace app
