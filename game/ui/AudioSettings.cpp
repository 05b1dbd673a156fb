/*
 * Loads the mute flag at Awake, shows it on the label at Start, and stores each toggle as 0 or 1.
 */
#include "game/ui/AudioSettings.h"

#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "game/economy/PrefsKeys.h"

namespace game {

void AudioSettings::Fields(engine::FieldVisitor& v) {
  v("label", label);
  v("onText", onText);
  v("offText", offText);
}

// Any nonzero stored value reads as muted.
void AudioSettings::Awake() { muted = LoadOrInitInt(scene().prefs(), keys::kMuted, 0) != 0; }

void AudioSettings::Start() { UpdateLabel(); }

void AudioSettings::ToggleMute() {
  muted = !muted;
  scene().prefs().SetInt(keys::kMuted, muted ? 1 : 0);
  UpdateLabel();
}

void AudioSettings::UpdateLabel() {
  if (label) label->text = muted ? offText : onText;
}

}  // namespace game
