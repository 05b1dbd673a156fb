// Draws the scene: the town's meshes (instanced, one draw per shape), ropes
// and particles in one batch, world-space widgets in one, the screen's
// canvases in one, and the overlays (joystick, ads, social screen) on top.
// It reads the scene and never changes it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "view/Mat4.h"
#include "view/TextAtlas.h"

namespace engine {
class Animator;
class Button;
class Camera;
class GameObject;
class Scene;
}  // namespace engine

namespace view {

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
};

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // screen pixels, y down
  bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

struct FrameStats {
  int drawCalls = 0;
  int instances = 0;
  int uiQuads = 0;
};

class Renderer {
 public:
  Renderer();
  ~Renderer();

  // Needs a current GL context; false with one line in *error.
  bool Init(const TextAtlas& font, std::string* error);
  void Draw(engine::Scene& scene, int width, int height, const Overlay& overlay, FrameStats* stats);
  // Margins the screen's canvases keep clear (a phone's notch and rounded corners), in pixels.
  void SetSafeArea(float left, float top, float right, float bottom) { safe_ = {left, top, right, bottom}; }
  // Where the next frames land when that is not the full width x height Draw
  // lays out in: the drawing buffer's size, and the fraction of it the world
  // pass is drawn at (the screen's canvases always fill the buffer).
  void SetResolution(int bufferWidth, int bufferHeight, float worldFraction);

  // Hit testing against what the last Draw laid out.
  engine::Button* ButtonAt(float x, float y) const;
  bool AdCloseAt(float x, float y) const { return adClose_.Contains(x, y); }
  bool SocialCloseAt(float x, float y) const { return socialClose_.Contains(x, y); }
  // Screen pixels per canvas unit of the screen canvas.
  float uiScale() const { return uiScale_; }
  // Every label's text drawn last frame, for checks of what a person would see.
  const std::vector<std::string>& drawnTexts() const { return drawnTexts_; }
  int ropesDrawn() const { return ropesDrawn_; }
  // The buttons laid out last frame, bottom-most first.
  const std::vector<std::pair<Rect, engine::Button*>>& buttons() const { return buttons_; }
  int barsDrawn() const { return barsDrawn_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::vector<std::pair<Rect, engine::Button*>> buttons_;
  Rect adClose_, socialClose_;
  float uiScale_ = 1.0f;
  Rect safe_;  // left, top, right and bottom margins
  std::vector<std::string> drawnTexts_;
  int ropesDrawn_ = 0;
  int barsDrawn_ = 0;
  friend struct Impl;
};

}  // namespace view
