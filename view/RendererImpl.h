// The renderer's insides, shared by the files that each draw one kind of thing:
// RendererWorld.cpp (the town's meshes and the camera), RendererShade.cpp
// (blob shadows, and fading what hides the reaper), RendererFx.cpp (ropes and
// particles), RendererCanvas.cpp (shapes and text on any canvas),
// RendererWidgets.cpp (world-space widgets), RendererScreen.cpp (the screen's
// canvases), RendererOverlay.cpp (joystick, ads, social screen),
// RendererHints.cpp (hints, banner, pointers, floating numbers) and
// RendererSettings.cpp (the settings panel). Renderer.cpp sets up GL and runs
// one frame.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/Color.h"
#include "engine/Label.h"
#include "view/GL.h"
#include "view/Mat4.h"
#include "view/Meshes.h"
#include "view/Renderer.h"
#include "view/WorldTarget.h"

namespace engine {
class Animator;
class Camera;
class Canvas;
class Collider;
class Component;
class GameObject;
class MeshRenderer;
class ParticleEffect;
class Polyline;
class RectTransform;
}
namespace game {
class Death;
}

namespace view {

struct Instance {
  float m[16];
  float color[4];
};

struct FxVertex {
  float x, y, z, u, v, r, g, b, a;
};

struct UiVertex {
  float clip[4];
  float u, v;
  float color[4];
  float shape[4];
};

// Stable small numbers from an index, for particles that look random but repeat.
inline float Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return static_cast<float>(x & 0xFFFFFF) / 16777215.0f;
}

// Compiles and links a program; 0 with one line in *error.
GLuint Program(const char* vs, const char* fs, std::string* error);
extern const char* const kMeshVs;
extern const char* const kMeshFs;
extern const char* const kFxVs;
extern const char* const kFxFs;
extern const char* const kUiVs;
extern const char* const kUiFs;

struct AnimState {
  int seen[6] = {0, 0, 0, 0, 0, 0};  // trigger counts: Level1..Level4, Idle
  double clipStart = -1.0;
  int clipLevel = 0;
  bool alive = false;
  float phase = -1.0f;  // of the idle bob, set when first drawn
};

// What a frame is drawn from, found in one pass over the scene's components.
// Each list keeps the scene's order (as a search of the scene for that kind
// would give it); the canvases are the ones to draw: active, not a template,
// and not inside another canvas (drawn with its parent).
struct SceneParts {
  engine::Camera* camera = nullptr;  // the first, as the scene lists them
  const game::Death* death = nullptr;
  std::vector<engine::MeshRenderer*> meshes;
  std::vector<const engine::Collider*> colliders;
  std::vector<engine::Polyline*> lines;
  std::vector<engine::ParticleEffect*> effects;
  std::vector<engine::Canvas*> canvases;
  // What the lists were gathered from: the scene's composition and the
  // hierarchy (the canvases depend on it) as they stood then.
  uint64_t composition = 0, tree = 0;
};

struct Renderer::Impl {
  Renderer& owner;
  TextAtlas atlas;
  GLuint meshProgram = 0, fxProgram = 0, uiProgram = 0;
  GLint meshViewProj = -1, meshLight = -1, meshAlpha = -1, fxViewProj = -1, uiAtlas = -1;
  GLuint meshVao[kMeshKinds] = {}, meshVbo[kMeshKinds] = {}, instanceVbo = 0;
  GLsizei meshCount[kMeshKinds] = {};
  // Each mesh's box in its own space: its centre and half size.
  engine::Vec3 meshCentre[kMeshKinds] = {}, meshHalf[kMeshKinds] = {};
  GLuint fxVao = 0, fxVbo = 0, uiVao = 0, uiVbo = 0, atlasTex = 0;
  std::vector<Instance> instances[kMeshKinds];
  std::vector<Instance> faded[kMeshKinds];  // in front of the reaper or a roped human
  std::vector<FxVertex> fx, shadows;
  std::vector<engine::Vec3> watched;        // what must stay visible: the reaper and the roped
  std::vector<UiVertex> worldUi, screenUi;
  std::unordered_map<const engine::Animator*, AnimState> anims;
  uint32_t animsSeen = 0;  // characters given a phase so far, in the order first drawn
  std::vector<TextAtlas::Quad> glyphs;
  SceneParts parts;
  // Which of the kinds above (and Animator) each class of component is, worked
  // out once per class: a search by kind costs a failed cast for every other
  // component in the scene, every frame.
  enum Kind : uint8_t {
    kCameraKind = 1, kDeathKind = 2, kMeshKind = 4, kColliderKind = 8, kLineKind = 16, kEffectKind = 32,
    kCanvasKind = 64, kAnimatorKind = 128
  };
  // An open table by the address of the class's type_info: looked up for
  // every component and every parent of a mesh, each frame.
  static constexpr size_t kKindSlots = 256;  // a power of two, well above the number of classes
  const std::type_info* kindKeys[kKindSlots] = {};
  uint8_t kindValues[kKindSlots] = {};
  size_t kindsKept = 0;
  uint8_t KindOf(const engine::Component* c);
  void Gather(engine::Scene& scene);
  // The nearest Animator (Canvas) on the object or above it, as GetComponentInParent finds it.
  const engine::Animator* AnimatorInParent(const engine::GameObject* go);
  bool CanvasInParent(const engine::GameObject* go);

  // Per frame.
  Mat4 viewProj;
  bool culling = true;
  float frustum[6][4] = {};  // the view's planes, inside where a x + b y + c z + d >= 0
  engine::Vec3 camRight, camUp, camForward;
  engine::Color background{0.2f, 0.25f, 0.3f, 1};
  int width = 1, height = 1;                // what the frame is laid out in
  int bufferWidth = 0, bufferHeight = 0;    // what it lands in; 0: the same
  float worldFraction = 1.0f;               // of the buffer, for the world pass
  WorldTarget worldTarget;
  double now = 0.0;
  FrameStats* stats = nullptr;
  const Overlay* overlay = nullptr;
  bool landscape = false;
  struct {
    bool seen = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // canvas units, y up
  } balance;                     // where the balance label was laid out

  explicit Impl(Renderer& r) : owner(r) {}
  ~Impl();
  bool Init(const TextAtlas& font, std::string* error);
  bool Prepare(std::string* error);
  bool prepared = false;
  std::string prepareError;  // of a Prepare that failed: the next says the same

  // One frame: everything is gathered first, then drawn in two passes.
  void Draw(engine::Scene& scene, const Overlay& overlay);
  void Collect(engine::Scene& scene, const Overlay& overlay);
  // The town with its ropes, particles and widgets, into the given viewport.
  void DrawWorld(int viewportWidth, int viewportHeight);
  // The screen's canvases and the overlays, over the whole viewport.
  void DrawScreen(int viewportWidth, int viewportHeight);

  // RendererWorld.cpp
  void SetCamera(engine::Camera* cam);
  Mat4 Animation(const engine::Animator* a, engine::Vec3 origin);
  // Whether a mesh of this kind placed by `m` can show at all.
  bool InView(const Mat4& m, int kind) const;
  void CollectMeshes();
  void DrawMeshes();

  // RendererShade.cpp
  void FindWatched();
  bool HidesWatched(const Mat4& m, int kind) const;
  void CollectShadows();
  void DrawShadows();
  void DrawFaded();

  // RendererFx.cpp
  void Billboard(engine::Vec3 c, float size, engine::Color col);
  void Ribbon(const std::vector<engine::Vec3>& pts, float width, engine::Color col);
  void CollectFx();
  void DrawFx();

  // RendererCanvas.cpp: a canvas is either the screen (pixels, y up) or a
  // rectangle in the world.
  struct Space {
    bool world = false;
    Mat4 canvas;        // world canvases: canvas units to world
    float unit = 1.0f;  // world canvases: world units per canvas unit
  };
  struct Box {
    float x0, y0, x1, y1;
  };
  void ToClip(const Space& sp, float x, float y, float out[4]) const;
  void Quad(std::vector<UiVertex>& out, const Space& sp, float x0, float y0, float x1, float y1, float u0, float v0,
            float u1, float v1, engine::Color c, float mode, float hw, float hh, float radius);
  // A shape by its sprite name, filling the rectangle (canvas units, y up).
  void Shape(std::vector<UiVertex>& out, const Space& sp, const std::string& sprite, float x0, float y0, float x1,
             float y1, engine::Color c);
  // `within`: the box the text must stay inside (its panel), canvas units.
  void Text(std::vector<UiVertex>& out, const Space& sp, const std::string& text, float px, float x0, float y0,
            float x1, float y1, engine::Label::Align align, engine::Color c, const Box* within = nullptr);
  // A canvas point as screen pixels, y down.
  engine::Vec2 ToScreen(const Space& sp, float x, float y) const;
  Box Layout(const engine::RectTransform* rt, const Box& parent, float scale) const;
  void Node(engine::GameObject* go, const Box& parent, const Box& panel, const Space& sp, float scale, float dim,
            std::vector<UiVertex>& out);
  void Flush(std::vector<UiVertex>& v, bool depth);
  void BeginUi();
  // A text standing in the world at `at`, facing the camera; `px` in world canvas units.
  void WorldText(const std::string& text, engine::Vec3 at, float px, engine::Color c, bool backed = false);
  // A screen button of the view's own, in screen pixels (y up).
  void ViewButtonBox(ViewButton id, const std::string& text, float x0, float y0, float x1, float y1, float px,
                     engine::Color c);

  // RendererWidgets.cpp
  void CollectWorldWidgets();
  // RendererScreen.cpp
  // Sets the screen's scale; lays the canvases out only when `draw`.
  void CollectScreenCanvases(bool draw);
  // RendererOverlay.cpp
  void CollectOverlay(const Overlay& o);
  void CollectCovers(const Overlay& o);
  // RendererHints.cpp
  void CollectWorldHints(engine::Scene& scene, const Overlay& o);
  void CollectScreenHints(const Overlay& o);
  // RendererSettings.cpp
  void CollectSettings(const Overlay& o);
};


}  // namespace view
