// The view's own side of a played game, apart from the game's rules and
// progress: the player's settings (in a store of their own) and the panel that
// changes them, first-time hints, the moments that pay off, and vibration.
// The window loop feeds it pointers and keys and asks it what to draw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/Object.h"
#include "view/Audio.h"
#include "view/Haptics.h"
#include "view/Hints.h"
#include "view/Moments.h"
#include "view/PlayerSettings.h"
#include "view/Renderer.h"

namespace engine {
class Prefs;
}
namespace game {
class Controller;
}

namespace app {

struct Options;
class Session;

class PlayerView {
 public:
  PlayerView(Session& session, const Options& options);
  ~PlayerView();

  // Opens the settings store (in memory with --memory-prefs) and applies the
  // settings to the sound and the steering. Never fails: a store that cannot be
  // opened is reported on stderr and the settings are kept in memory.
  // `steersGame` false (a replay): the settings never change the game.
  void Open(view::Audio& audio, bool steersGame = true);

  // A pointer went down, moved or came up: true when the view's own panel took it.
  bool PointerDown(int64_t id, float x, float y, const view::Renderer& renderer);
  bool PointerUp(int64_t id, float x, float y, const view::Renderer& renderer);
  bool panelOpen() const { return panelOpen_; }
  // Escape, or a phone's back: closes the panel, else the upgrade menu. True when it closed one.
  bool Back();

  // Once per frame, before drawing. `steered`: the player moved the reaper;
  // `hintsOn`: false while the game plays itself.
  void Observe(bool steered, bool hintsOn);
  void Fill(view::Overlay* o) const;
  // Sound cues go to the speaker and, on a phone, to the vibration motor.
  view::CueSink& cues() { return cues_; }
  // Whether the touch joystick steers (else the arrow keys do).
  bool touchSteers() const;
  // Hints, banner and settings as the page's tests read them.
  void AddState(nlohmann::json* j) const;
  const view::PlayerSettings& settings() const { return settings_; }

 private:
  struct Cues : view::CueSink {
    view::Audio* audio = nullptr;
    view::Haptics* haptics = nullptr;
    void Play(view::Sound s) override;
    void SetMuted(bool muted) override;
  };
  void Press(view::ViewButton b);
  void ApplySteering();
  game::Controller* controller() const;

  Session& session_;
  const Options& options_;
  std::unique_ptr<engine::Prefs> store_;
  view::PlayerSettings settings_;
  view::Hints hints_{settings_};
  view::Moments moments_;
  view::Haptics haptics_;
  Cues cues_;
  view::Audio* audio_ = nullptr;
  bool steersGame_ = true;
  bool panelOpen_ = false;
  bool openAsked_ = false;  // the HUD's settings button was tapped
  std::map<int64_t, view::ViewButton> pressed_;
  engine::WeakRef<game::Controller> controller_;
};

}  // namespace app
