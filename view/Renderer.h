// Draws the scene: the town's meshes (instanced, one draw per shape), soft
// shadows, whatever hides the reaper faded, ropes and particles in one batch,
// world-space widgets in one, the screen's canvases in one, and the overlays
// (joystick, hints, banners, settings, ads, social screen) on top. It reads the
// scene and never changes it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Color.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "view/Mat4.h"
#include "view/TextAtlas.h"

namespace engine {
class Animator;
class Button;
class Camera;
class GameObject;
class Label;
class Scene;
}  // namespace engine

namespace view {

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // screen pixels, y down
  bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// A number that rises and fades where something was earned.
struct FloatingNumber {
  std::string text;
  engine::Vec3 at{};       // world position it rose from
  bool onScreen = false;   // rises from the balance on the HUD instead
  float age = 0.0f;        // seconds since it appeared
  engine::Color color{1, 1, 1, 1};
};

// The buttons the view draws itself (not the scene's).
enum class ViewButton { None, SettingsSound, SettingsVibration, SettingsControls, SettingsClose, AdClose, SocialClose };

// What the view draws over the game, from outside the scene.
struct Overlay {
  bool joystickShown = false;
  engine::Vec2 joystickCenter{};  // screen pixels, y down
  engine::Vec2 joystickKnob{};
  float joystickRadius = 0.0f;    // pixels
  bool adShown = false;
  bool adRewarded = false;
  float adCountdown = 0.0f;       // seconds until it can be closed
  bool socialShown = false;
  bool autoplay = false;
  float clock = 0.0f;             // seconds, drives pulses and the hand's drag

  // First-time hints.
  bool dragHint = false;                         // a hand that drags, "DRAG TO MOVE"
  const engine::GameObject* pulseWorld = nullptr;  // its meshes pulse (the pointer home)
  std::string pulseWorldText;                    // said near it, at `pulseWorldTextAt`
  engine::Vec3 pulseWorldTextAt{};
  const engine::Button* pulseButton = nullptr;   // pulses (UPGRADE)
  // The level banner, while `bannerLevel` > 0.
  int bannerLevel = 0;
  float bannerAge = 0.0f;
  // A pointer to an opened gate.
  bool newArea = false;
  engine::Vec3 newAreaFrom{}, newAreaAt{};  // the reaper, the gate
  std::vector<FloatingNumber> numbers;
  // A label shown with another text for now (the balance counting up).
  const engine::Label* countLabel = nullptr;
  std::string countText;
  // The settings panel.
  bool settingsShown = false;
  bool soundOn = true, vibrationOn = true, joystickOn = true, vibrationAvailable = true;
};

// A text as drawn: where its letters are and what box it must stay inside.
struct DrawnText {
  std::string text;
  Rect rect;            // the box its letters cover, screen pixels
  Rect within;          // the panel or button it sits on, else its own label's box
  float px = 0.0f;      // height of its line, screen pixels
  bool world = false;   // a widget in the world, not on the screen's canvas
};

struct FrameStats {
  int drawCalls = 0;
  int instances = 0;
  int uiQuads = 0;
  int faded = 0;    // meshes drawn see-through, being in front of the reaper or a roped human
  int shadows = 0;  // blob shadows
  int culled = 0;   // meshes left out, being wholly off the screen
};

class Renderer {
 public:
  Renderer();
  ~Renderer();

  // Needs a current GL context; false with one line in *error.
  bool Init(const TextAtlas& font, std::string* error);
  // What Init makes without the font (the programs, the buffers), ahead of it:
  // while the font loads elsewhere. Init does it when nothing did.
  bool Prepare(std::string* error);
  // Frees what Init and Prepare made, back to as new: while their context is
  // still current, before it goes.
  void Reset();
  void Draw(engine::Scene& scene, int width, int height, const Overlay& overlay, FrameStats* stats);
  // Margins the screen's canvases keep clear (a phone's notch and rounded corners), in pixels.
  void SetSafeArea(float left, float top, float right, float bottom) { safe_ = {left, top, right, bottom}; }
  // Where the next frames land when that is not the full width x height Draw
  // lays out in: the drawing buffer's size, and the fraction of it the world
  // pass is drawn at (the screen's canvases always fill the buffer).
  void SetResolution(int bufferWidth, int bufferHeight, float worldFraction);
  // Meshes wholly off the screen are left out, unless this is off (which draws
  // the same picture, slower).
  void SetCulling(bool on);

  // Hit testing against what the last Draw laid out.
  engine::Button* ButtonAt(float x, float y) const;
  ViewButton ViewButtonAt(float x, float y) const;
  bool AdCloseAt(float x, float y) const { return adClose_.Contains(x, y); }
  bool SocialCloseAt(float x, float y) const { return socialClose_.Contains(x, y); }
  // Screen pixels per canvas unit of the screen canvas.
  float uiScale() const { return uiScale_; }
  // Every text drawn last frame, for checks of what a person would see.
  const std::vector<DrawnText>& texts() const { return texts_; }
  bool Drew(const std::string& text) const;
  int ropesDrawn() const { return ropesDrawn_; }
  // The buttons laid out last frame, bottom-most first.
  const std::vector<std::pair<Rect, engine::Button*>>& buttons() const { return buttons_; }
  // The view's own buttons laid out last frame, with the names a test knows them by.
  const std::vector<std::pair<Rect, ViewButton>>& viewButtons() const { return viewButtons_; }
  static const char* Name(ViewButton b);
  // The safe area's margins last used: left, top, right, bottom.
  const Rect& safeArea() const { return safe_; }
  int barsDrawn() const { return barsDrawn_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::vector<std::pair<Rect, engine::Button*>> buttons_;
  Rect adClose_, socialClose_;
  float uiScale_ = 1.0f;
  Rect safe_;  // left, top, right and bottom margins
  std::vector<DrawnText> texts_;
  std::vector<std::pair<Rect, ViewButton>> viewButtons_;
  int ropesDrawn_ = 0;
  int barsDrawn_ = 0;
  friend struct Impl;
};

}  // namespace view
