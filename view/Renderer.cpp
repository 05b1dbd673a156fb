// Sets up the GL objects and runs one frame: gather everything, then draw the
// world and the screen in two passes.
#include "view/Renderer.h"

#include <algorithm>

#include "engine/Animator.h"
#include "engine/Button.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/Collider.h"
#include "engine/MeshRenderer.h"
#include "engine/ParticleEffect.h"
#include "engine/Polyline.h"
#include "engine/Scene.h"
#include "game/player/Death.h"
#include "view/RendererImpl.h"

namespace view {

// Copies the atlas, has Prepare build everything that does not depend on the font, then uploads
// the glyphs. An atlas without pixels fails before any GL call is made here.
bool Renderer::Impl::Init(const TextAtlas& font, std::string* error) {
  atlas = font;
  if (atlas.pixels().empty()) {
    *error = "no font loaded";
    return false;
  }
  if (!Prepare(error)) return false;
  glGenTextures(1, &atlasTex);
  glBindTexture(GL_TEXTURE_2D, atlasTex);
  // The atlas has one byte per pixel and its rows are packed without padding, while GL expects
  // rows aligned to four bytes by default.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, TextAtlas::kSize, TextAtlas::kSize, 0, GL_RED, GL_UNSIGNED_BYTE,
               atlas.pixels().data());
  // No mipmaps are uploaded, so the minifying filter must be one that needs none; with GL's
  // default the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

// Can run ahead of Init, since it needs no font, and repeated calls cost nothing. A failure is
// remembered in prepareError and reported again on later calls, without compiling the shaders a
// second time.
bool Renderer::Impl::Prepare(std::string* error) {
  if (prepared) return true;
  if (!prepareError.empty()) {
    *error = prepareError;
    return false;
  }
  meshProgram = Program(kMeshVs, kMeshFs, error);
  fxProgram = Program(kFxVs, kFxFs, error);
  uiProgram = Program(kUiVs, kUiFs, error);
  if (!meshProgram || !fxProgram || !uiProgram) {
    prepareError = *error;
    return false;
  }
  meshViewProj = glGetUniformLocation(meshProgram, "uViewProj");
  meshLight = glGetUniformLocation(meshProgram, "uLight");
  meshAlpha = glGetUniformLocation(meshProgram, "uAlpha");
  fxViewProj = glGetUniformLocation(fxProgram, "uViewProj");
  uiAtlas = glGetUniformLocation(uiProgram, "uAtlas");

  // One instance buffer serves all mesh kinds; each vertex array below points its per-instance
  // attributes at it, so it has to exist before the loop.
  glGenBuffers(1, &instanceVbo);
  for (int k = 0; k < kMeshKinds; ++k) {
    std::vector<MeshVertex> verts = BuildMesh(static_cast<engine::MeshRenderer::Mesh>(k));
    meshCount[k] = static_cast<GLsizei>(verts.size());
    // The bounds start inside out, so the first vertex replaces both ends. For the capsule they
    // come to a centre of 0 and half sizes of about 0.5, 1 and 0.5.
    engine::Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const MeshVertex& v : verts) {
      lo = {std::min(lo.x, v.px), std::min(lo.y, v.py), std::min(lo.z, v.pz)};
      hi = {std::max(hi.x, v.px), std::max(hi.y, v.py), std::max(hi.z, v.pz)};
    }
    // Without vertices the inside-out start values would remain and give a huge negative half
    // size.
    if (verts.empty()) lo = hi = {};
    meshCentre[k] = (lo + hi) * 0.5f;
    meshHalf[k] = (hi - lo) * 0.5f;
    glGenVertexArrays(1, &meshVao[k]);
    glBindVertexArray(meshVao[k]);
    glGenBuffers(1, &meshVbo[k]);
    glBindBuffer(GL_ARRAY_BUFFER, meshVbo[k]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(MeshVertex)), verts.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, nx)));
    // glVertexAttribPointer records whichever buffer is bound at the time, so this switch must
    // come after the position and normal attributes and before the instance ones.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    // Locations 2 to 6 read five groups of four floats, 16 bytes apart, so the first 80 bytes of
    // Instance must keep that layout. The divisor of 1 advances them once per instance and not per
    // vertex.
    for (int i = 0; i < 5; ++i) {
      glEnableVertexAttribArray(2 + i);
      glVertexAttribPointer(2 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                            reinterpret_cast<void*>(static_cast<uintptr_t>(i * 16)));
      glVertexAttribDivisor(2 + i, 1);
    }
  }
  glGenVertexArrays(1, &fxVao);
  glBindVertexArray(fxVao);
  glGenBuffers(1, &fxVbo);
  glBindBuffer(GL_ARRAY_BUFFER, fxVbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FxVertex), nullptr);
  glEnableVertexAttribArray(1);
  // The offsets are written out by hand: three floats end at byte 12, two more at 20, and four
  // more follow. Reordering FxVertex means changing them here.
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FxVertex), reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(FxVertex), reinterpret_cast<void*>(20));

  glGenVertexArrays(1, &uiVao);
  glBindVertexArray(uiVao);
  glGenBuffers(1, &uiVbo);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), nullptr);
  glEnableVertexAttribArray(1);
  // Likewise for UiVertex: four floats end at byte 16, two more at 24, four more at 40, and the
  // last four at 56.
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(16));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(24));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(40));
  glBindVertexArray(0);
  // Set only once everything exists, because Prepare returns at once from here on.
  prepared = true;
  return true;
}

// Without a mesh program it returns before any GL call, so an Impl that was never prepared can go
// without a context. Otherwise the context that owns these objects must be current.
Renderer::Impl::~Impl() {
  if (!meshProgram) return;
  glDeleteProgram(meshProgram);
  glDeleteProgram(fxProgram);
  glDeleteProgram(uiProgram);
  glDeleteBuffers(kMeshKinds, meshVbo);
  glDeleteVertexArrays(kMeshKinds, meshVao);
  glDeleteBuffers(1, &instanceVbo);
  glDeleteBuffers(1, &fxVbo);
  glDeleteBuffers(1, &uiVbo);
  glDeleteVertexArrays(1, &fxVao);
  glDeleteVertexArrays(1, &uiVao);
  glDeleteTextures(1, &atlasTex);
}

static_assert(Renderer::Impl::kKindSlots == 256, "the slot is the hash's top eight bits");

// Tells which of the gathered classes a component is, as a set of bits. The answer depends only on
// the dynamic type, so it is worked out once per type with dynamic_cast and then found in a small
// hash table keyed by the type_info address.
uint8_t Renderer::Impl::KindOf(const engine::Component* c) {
  if (!c) return 0;
  const std::type_info* type = &typeid(*c);
  // The low address bits hardly differ between aligned objects and are dropped; the multiplication
  // spreads the rest into the top eight bits, which give the slot.
  const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type) >> 3) * 0x9E3779B1u;
  size_t slot = hash >> 24;
  // Linear probing that wraps round at the end of the table. It stops at the type's own entry or
  // at the first empty slot, which is where a new type goes. At most 128 of the 256 slots are ever
  // filled, so an empty one turns up.
  for (size_t probe = 0;; ++probe, ++slot) {
    slot &= kKindSlots - 1;
    if (kindKeys[slot] == type) return kindValues[slot];
    if (!kindKeys[slot] || probe == kKindSlots) break;
  }
  // The casts accept derived classes too, and a class may earn several bits, so these are separate
  // tests and not a chain of else.
  uint8_t k = 0;
  if (dynamic_cast<const engine::Camera*>(c)) k |= kCameraKind;
  if (dynamic_cast<const game::Death*>(c)) k |= kDeathKind;
  if (dynamic_cast<const engine::MeshRenderer*>(c)) k |= kMeshKind;
  if (dynamic_cast<const engine::Collider*>(c)) k |= kColliderKind;
  if (dynamic_cast<const engine::Polyline*>(c)) k |= kLineKind;
  if (dynamic_cast<const engine::ParticleEffect*>(c)) k |= kEffectKind;
  if (dynamic_cast<const engine::Canvas*>(c)) k |= kCanvasKind;
  if (dynamic_cast<const engine::Animator*>(c)) k |= kAnimatorKind;
  // A full table (never with this game's classes) only means working it out again.
  if (!kindKeys[slot] && kindsKept < kKindSlots / 2) {
    kindKeys[slot] = type;
    kindValues[slot] = k;
    ++kindsKept;
  }
  return k;
}

// Walks from the object itself up to the root and returns the nearest animator, or null when there
// is none.
const engine::Animator* Renderer::Impl::AnimatorInParent(const engine::GameObject* go) {
  for (const engine::Transform* t = &go->transform(); t; t = t->parent())
    for (const auto& c : t->gameObject()->components())
      if (KindOf(c.get()) & kAnimatorKind) return static_cast<const engine::Animator*>(c.get());
  return nullptr;
}

// The object itself counts as well; Gather therefore starts from the parent when it asks whether a
// canvas is nested.
bool Renderer::Impl::CanvasInParent(const engine::GameObject* go) {
  for (const engine::Transform* t = &go->transform(); t; t = t->parent())
    for (const auto& c : t->gameObject()->components())
      if (KindOf(c.get()) & kCanvasKind) return true;
  return false;
}

// Sorts the scene's components into lists by kind and keeps them between frames. The lists hold
// plain pointers, so adding or destroying a component has to change one of the two stamps, or a
// later frame would use a component that is gone.
void Renderer::Impl::Gather(engine::Scene& scene) {
  // Most frames nothing was added, removed, moved in the hierarchy or switched
  // on or off: the lists are the last frame's.
  if (parts.composition == scene.compositionStamp() && parts.tree == engine::Transform::treeChanges()) return;
  parts.composition = scene.compositionStamp();
  parts.tree = engine::Transform::treeChanges();
  parts.camera = nullptr;
  parts.death = nullptr;
  parts.meshes.clear();
  parts.colliders.clear();
  parts.lines.clear();
  parts.effects.clear();
  parts.canvases.clear();
  for (engine::Component* c : scene.FindComponents<engine::Component>()) {
    const uint8_t k = KindOf(c);
    if (!k) continue;
    // The first camera found wins, and so does the first Death below.
    if ((k & kCameraKind) && !parts.camera) parts.camera = static_cast<engine::Camera*>(c);
    if ((k & kDeathKind) && !parts.death) parts.death = static_cast<const game::Death*>(c);
    if (k & kMeshKind) parts.meshes.push_back(static_cast<engine::MeshRenderer*>(c));
    if (k & kColliderKind) parts.colliders.push_back(static_cast<const engine::Collider*>(c));
    if (k & kLineKind) parts.lines.push_back(static_cast<engine::Polyline*>(c));
    if (k & kEffectKind) parts.effects.push_back(static_cast<engine::ParticleEffect*>(c));
    if (k & kCanvasKind) {
      engine::GameObject* go = c->gameObject();
      // Tested here and not at drawing, so the list is right only as long as switching an object
      // on or off changes a stamp.
      if (!go->activeInHierarchy() || go->isTemplate()) continue;
      const engine::Transform* up = go->transform().parent();
      // Only the outermost canvas is listed; one inside another is left out, whatever the distance
      // between them.
      if (up && CanvasInParent(up->gameObject())) continue;
      parts.canvases.push_back(static_cast<engine::Canvas*>(c));
    }
  }
}

// Turns the scene and overlay into the lists that the draw passes read. Gather comes first because
// it supplies the camera and the component lists, and the camera is set before anything is
// collected. The overlay pointer is valid only during this call and is cleared at the end, since
// the caller owns the overlay.
void Renderer::Impl::Collect(engine::Scene& scene, const Overlay& o) {
  overlay = &o;
  const Rect& m = owner.safe_;
  // The safe area's values are taken off as margins first, so the shape of the usable part
  // decides: 1000 by 900 with 60 lost on the left and on the right leaves 880 by 900, which is not
  // landscape.
  landscape = static_cast<float>(width) - m.x0 - m.x1 > static_cast<float>(height) - m.y0 - m.y1;
  Gather(scene);
  engine::Camera* cam = parts.camera;
  SetCamera(cam);
  background = cam ? cam->background : engine::Color{0.2f, 0.25f, 0.3f, 1};
  now = scene.time().frameTime();
  // Cleared for each frame, so Drew and ViewButtonAt answer for the latest one.
  owner.texts_.clear();
  owner.viewButtons_.clear();
  balance.seen = false;
  FindWatched();
  CollectMeshes();
  CollectShadows();
  CollectFx();
  CollectWorldWidgets();
  CollectWorldHints(scene, o);
  // A full-screen cover (the settings, an ad, the social screen) hides the
  // screen's canvases: nothing under it can be read or touched.
  CollectScreenCanvases(!(o.settingsShown || o.adShown || o.socialShown));
  CollectScreenHints(o);
  CollectOverlay(o);
  CollectSettings(o);
  CollectCovers(o);
  overlay = nullptr;
}

// Draws the solid meshes first with depth writes on, then the blended layers over them, and the
// world's widgets last.
void Renderer::Impl::DrawWorld(int viewportWidth, int viewportHeight) {
  glViewport(0, 0, viewportWidth, viewportHeight);
  glClearColor(background.r, background.g, background.b, 1.0f);
  // glClear obeys the depth mask; with writes off the old depth values would stay.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawMeshes();
  glEnable(GL_BLEND);
  // Blended surfaces leave the depth buffer alone, so they cannot cut holes into one another.
  glDepthMask(GL_FALSE);
  DrawShadows();
  DrawFaded();
  DrawFx();
  BeginUi();
  // Widgets above heads are never hidden behind walls.
  Flush(worldUi, false);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
}

// Clears nothing, because it is laid over the finished world, and draws at the full buffer size
// even when the world was drawn smaller.
void Renderer::Impl::DrawScreen(int viewportWidth, int viewportHeight) {
  glViewport(0, 0, viewportWidth, viewportHeight);
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  BeginUi();
  Flush(screenUi, false);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
}

void Renderer::Impl::Draw(engine::Scene& scene, const Overlay& overlay) {
  Collect(scene, overlay);
  // A buffer size of 0 or less falls back to the logical size: with a width of 400 and a
  // bufferWidth of 0, bw is 400.
  const int bw = bufferWidth > 0 ? bufferWidth : width, bh = bufferHeight > 0 ? bufferHeight : height;
  // The world softer than the screen's canvases when the frame time asks for it.
  if (worldTarget.Begin(bw, bh, worldFraction)) {
    DrawWorld(worldTarget.width(), worldTarget.height());
    worldTarget.End(bw, bh);
  } else {
    DrawWorld(bw, bh);
  }
  DrawScreen(bw, bh);
}

Renderer::Renderer() : impl_(std::make_unique<Impl>(*this)) {}
Renderer::~Renderer() = default;

bool Renderer::Init(const TextAtlas& font, std::string* error) { return impl_->Init(font, error); }
bool Renderer::Prepare(std::string* error) { return impl_->Prepare(error); }
// Replaces everything Impl holds, so Init has to run again, and SetResolution and SetCulling be
// repeated, before the next Draw. What Renderer itself keeps, such as texts_ and safe_, survives.
void Renderer::Reset() { impl_ = std::make_unique<Impl>(*this); }

void Renderer::Draw(engine::Scene& scene, int width, int height, const Overlay& overlay, FrameStats* stats) {
  FrameStats local;
  impl_->stats = stats ? stats : &local;
  *impl_->stats = FrameStats{};
  // At least one pixel each way, so a window of zero size causes no division by zero in an aspect
  // ratio.
  impl_->width = std::max(1, width);
  impl_->height = std::max(1, height);
  impl_->Draw(scene, overlay);
}

// Needs the whole text to match exactly; part of a drawn text is not found.
bool Renderer::Drew(const std::string& text) const {
  for (const DrawnText& t : texts_)
    if (t.text == text) return true;
  return false;
}

// Searches from the last button added to the first, so where two overlap the one collected later
// gets the touch.
ViewButton Renderer::ViewButtonAt(float x, float y) const {
  for (auto it = viewButtons_.rbegin(); it != viewButtons_.rend(); ++it)
    if (it->first.Contains(x, y)) return it->second;
  return ViewButton::None;
}

const char* Renderer::Name(ViewButton b) {
  switch (b) {
    case ViewButton::SettingsSound: return "View/Settings/Sound";
    case ViewButton::SettingsVibration: return "View/Settings/Vibration";
    case ViewButton::SettingsControls: return "View/Settings/Controls";
    case ViewButton::SettingsClose: return "View/Settings/Close";
    case ViewButton::AdClose: return "View/Ad/Close";
    case ViewButton::SocialClose: return "View/Social/Back";
    case ViewButton::None: break;
  }
  // Reached for None, so callers get an empty string and never null.
  return "";
}

// Only stores the values; they take effect at the next Draw.
void Renderer::SetResolution(int bufferWidth, int bufferHeight, float worldFraction) {
  impl_->bufferWidth = bufferWidth;
  impl_->bufferHeight = bufferHeight;
  impl_->worldFraction = worldFraction;
}

void Renderer::SetCulling(bool on) { impl_->culling = on; }

// Also searches backwards, and returns null when nothing is hit. It does not look at interactable,
// so a disabled button can be returned.
engine::Button* Renderer::ButtonAt(float x, float y) const {
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it)
    if (it->first.Contains(x, y)) return it->second;
  return nullptr;
}

}  // namespace view
