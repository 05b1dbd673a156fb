// Ropes and particles: camera-facing ribbons and sprites in one additive batch.
#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/ParticleEffect.h"
#include "engine/Polyline.h"
#include "engine/Scene.h"
#include "view/RendererImpl.h"

namespace view {

using engine::Color;
using engine::Vec3;

void Renderer::Impl::Billboard(Vec3 c, float size, Color col) {
  Vec3 r = camRight * size, u = camUp * size;
  Vec3 p[4] = {c - r - u, c + r - u, c + r + u, c - r + u};
  float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  int idx[6] = {0, 1, 2, 0, 2, 3};
  for (int i : idx) fx.push_back({p[i].x, p[i].y, p[i].z, uv[i][0], uv[i][1], col.r, col.g, col.b, col.a});
}

void Renderer::Impl::Ribbon(const std::vector<Vec3>& pts, float width, Color col) {
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    Vec3 a = pts[i], b = pts[i + 1];
    Vec3 side = engine::Cross(b - a, camForward).Normalized() * (width * 0.5f);
    Vec3 q[4] = {a - side, a + side, b + side, b - side};
    float uv[4][2] = {{0.5f, 0}, {0.5f, 1}, {0.5f, 1}, {0.5f, 0}};
    int idx[6] = {0, 1, 2, 0, 2, 3};
    for (int k : idx) fx.push_back({q[k].x, q[k].y, q[k].z, uv[k][0], uv[k][1], col.r, col.g, col.b, col.a});
  }
}

void Renderer::Impl::CollectFx() {
  fx.clear();
  owner.ropesDrawn_ = 0;
  for (engine::Polyline* line : parts.lines) {
    if (!line->gameObject()->activeInHierarchy() || line->positionCount() < 2) continue;
    ++owner.ropesDrawn_;
    Color glow = line->color;
    glow.a = 0.35f;
    Ribbon(line->points(), line->width * 3.5f, glow);
    Color core = line->color;
    core.a = 1.0f;
    Ribbon(line->points(), line->width, core);
  }
  uint32_t serial = 0;
  for (engine::ParticleEffect* pe : parts.effects) {
    const uint32_t place = serial++;
    if (!pe->isPlaying() || !pe->gameObject()->activeInHierarchy()) continue;
    Vec3 origin = pe->transform().position();
    float d = std::max(0.05f, pe->duration);
    float u = std::min(1.0f, pe->elapsed() / d);
    // From the effect's place among the scene's effects, not its address: the
    // same run draws the same sparks.
    uint32_t seed = place * 7919u + 977u * pe->playCount();
    for (int i = 0; i < pe->particles; ++i) {
      float h1 = Hash(seed + i * 3u), h2 = Hash(seed + i * 3u + 1u), h3 = Hash(seed + i * 3u + 2u);
      float ang = h1 * 6.2831853f + u * 3.0f;
      float rad = (0.3f + 1.4f * h2) * std::sqrt(u);
      Vec3 p = origin + Vec3{std::cos(ang) * rad, 0.4f + u * (1.5f + 2.5f * h3), std::sin(ang) * rad};
      Color c = pe->color;
      c.a = (1.0f - u) * 0.9f;
      Billboard(p, 0.18f + 0.22f * h3 * (1.0f - u), c);
    }
  }
}

void Renderer::Impl::DrawFx() {
  if (fx.empty()) return;
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glUseProgram(fxProgram);
  glUniformMatrix4fv(fxViewProj, 1, GL_FALSE, viewProj.m);
  glBindVertexArray(fxVao);
  glBindBuffer(GL_ARRAY_BUFFER, fxVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(fx.size() * sizeof(FxVertex)), fx.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(fx.size()));
  ++stats->drawCalls;
}

}  // namespace view
