// Depth cues: a soft blob shadow under every character and tree, and whatever
// stands between the camera and the reaper (or a human on its rope) drawn
// see-through, so they never vanish behind a roof or inside the soul house.
#include <algorithm>
#include <cmath>

#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "game/humans/Catchable.h"
#include "game/player/Death.h"
#include "view/RendererImpl.h"

namespace view {

using engine::Vec3;

void Renderer::Impl::FindWatched() {
  watched.clear();
  const game::Death* death = parts.death;
  if (!death || !death->gameObject()->activeInHierarchy()) return;
  // A point at chest height and one at the head: either hidden counts.
  const Vec3 p = death->transform().position();
  watched.push_back(p + Vec3{0, 0.8f, 0});
  watched.push_back(p + Vec3{0, 2.0f, 0});
  for (const game::Catchable* c : death->catchablesInGame)
    if (c) watched.push_back(c->transform().position() + Vec3{0, 1.0f, 0});
}

// Whether the mesh's box crosses the line from a watched point toward the camera.
bool Renderer::Impl::HidesWatched(const Mat4& m, int kind) const {
  if (watched.empty()) return false;
  const float halfY = kind == static_cast<int>(engine::MeshRenderer::Mesh::Capsule) ? 1.0f : 0.5f;
  const Vec3 c{m.at(0, 3), m.at(1, 3), m.at(2, 3)};
  Vec3 e;
  for (int r = 0; r < 3; ++r) {
    const float v = std::fabs(m.at(r, 0)) * 0.5f + std::fabs(m.at(r, 1)) * halfY + std::fabs(m.at(r, 2)) * 0.5f;
    (r == 0 ? e.x : r == 1 ? e.y : e.z) = v;
  }
  if (e.y < 0.05f) return false;  // flat on the ground: nothing to hide behind
  const Vec3 toCamera = -camForward;
  for (const Vec3& p : watched) {
    // The camera looks down: nothing lower than the point can hide it.
    if (c.y + e.y < p.y + 0.1f) continue;
    // Slabs: the part of the ray p + t * toCamera (t > 0) inside the box.
    float t0 = 0.0f, t1 = 200.0f;
    bool miss = false;
    const float o[3] = {p.x - c.x, p.y - c.y, p.z - c.z}, d[3] = {toCamera.x, toCamera.y, toCamera.z},
                h[3] = {e.x, e.y, e.z};
    for (int i = 0; i < 3 && !miss; ++i) {
      if (std::fabs(d[i]) < 1e-6f) {
        miss = std::fabs(o[i]) > h[i];
        continue;
      }
      float a = (-h[i] - o[i]) / d[i], b = (h[i] - o[i]) / d[i];
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
      miss = t0 > t1;
    }
    if (!miss) return true;
  }
  return false;
}

void Renderer::Impl::CollectShadows() {
  shadows.clear();
  for (const engine::Collider* col : parts.colliders) {
    const engine::GameObject* go = col->gameObject();
    if (col->isTrigger || col->shape == engine::Collider::Shape::Box || !go->activeInHierarchy() ||
        go->isTemplate())
      continue;
    const engine::Transform& t = go->transform();
    const Vec3 s = t.lossyScale();
    const float r = col->radius * std::max(std::fabs(s.x), std::fabs(s.z)) * 2.6f;
    if (r < 0.05f) continue;
    // Fainter as a body leaves the ground (a caught human lifted into the reaper).
    const float lift = std::max(0.0f, t.position().y);
    const float a = 0.55f / (1.0f + lift);
    // Cast away from the sun, so a shadow shows beside a body, not only under it.
    const Vec3 c{t.position().x - 0.25f * r, 0.035f, t.position().z + 0.3f * r};
    const Vec3 p[4] = {c + Vec3{-r, 0, -r}, c + Vec3{r, 0, -r}, c + Vec3{r, 0, r}, c + Vec3{-r, 0, r}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    for (int i : idx) shadows.push_back({p[i].x, p[i].y, p[i].z, uv[i][0], uv[i][1], 0.05f, 0.04f, 0.08f, a});
    if (stats) ++stats->shadows;
  }
}

void Renderer::Impl::DrawShadows() {
  if (shadows.empty()) return;
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(fxProgram);
  glUniformMatrix4fv(fxViewProj, 1, GL_FALSE, viewProj.m);
  glBindVertexArray(fxVao);
  glBindBuffer(GL_ARRAY_BUFFER, fxVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(shadows.size() * sizeof(FxVertex)), shadows.data(),
               GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(shadows.size()));
  ++stats->drawCalls;
}

void Renderer::Impl::DrawFaded() {
  bool any = false;
  for (const auto& v : faded) any = any || !v.empty();
  if (!any) return;
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(meshProgram);
  glUniformMatrix4fv(meshViewProj, 1, GL_FALSE, viewProj.m);
  const Vec3 light = Vec3{0.35f, 0.85f, -0.4f}.Normalized();
  glUniform3f(meshLight, light.x, light.y, light.z);
  glUniform1f(meshAlpha, 0.3f);
  for (int k = 0; k < kMeshKinds; ++k) {
    if (faded[k].empty()) continue;
    glBindVertexArray(meshVao[k]);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(faded[k].size() * sizeof(Instance)), faded[k].data(),
                 GL_STREAM_DRAW);
    glDrawArraysInstanced(GL_TRIANGLES, 0, meshCount[k], static_cast<GLsizei>(faded[k].size()));
    ++stats->drawCalls;
    stats->instances += static_cast<int>(faded[k].size());
    stats->faded += static_cast<int>(faded[k].size());
  }
  glUniform1f(meshAlpha, 1.0f);
}

}  // namespace view
