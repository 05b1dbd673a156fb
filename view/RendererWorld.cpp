// The town's meshes: the camera's matrices, the characters' extra motion and
// one instanced draw per shape.
#include <algorithm>
#include <cmath>

#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "view/RendererImpl.h"

namespace view {

using engine::Quat;
using engine::Vec3;

void Renderer::Impl::SetCamera(engine::Camera* cam) {
  float aspect = static_cast<float>(width) / static_cast<float>(std::max(1, height));
  Vec3 pos{0, 30, -15};
  Quat rot = Quat::Euler(60, 0, 0);
  float size = 10.0f, nearClip = 0.3f, farClip = 300.0f;
  bool ortho = true;
  float fov = 40.0f;
  if (cam) {
    pos = cam->transform().position();
    rot = cam->transform().rotation();
    size = cam->orthographicSize;
    nearClip = cam->nearClip;
    farClip = cam->farClip;
    ortho = cam->orthographic;
    fov = cam->fieldOfView;
  }
  camRight = rot * Vec3::Right();
  camUp = rot * Vec3::Up();
  camForward = rot * Vec3::Forward();
  // The view puts the camera's right, up and forward on x, y and depth.
  Mat4 view;
  Vec3 axes[3] = {camRight, camUp, camForward};
  for (int r = 0; r < 3; ++r) {
    view.at(r, 0) = axes[r].x;
    view.at(r, 1) = axes[r].y;
    view.at(r, 2) = axes[r].z;
    view.at(r, 3) = -engine::Dot(axes[r], pos);
  }
  Mat4 proj;
  if (ortho) {
    // The size spans the screen's longer side: held sideways, a phone shows the
    // town at the same scale as held upright, only more of it across.
    const float across = aspect > 1.0f ? size : size * aspect, up = aspect > 1.0f ? size / aspect : size;
    proj.at(0, 0) = 1.0f / across;
    proj.at(1, 1) = 1.0f / up;
    proj.at(2, 2) = 2.0f / (farClip - nearClip);
    proj.at(2, 3) = -(farClip + nearClip) / (farClip - nearClip);
  } else {
    float f = 1.0f / std::tan(fov * engine::kDeg2Rad * 0.5f);
    proj.at(0, 0) = f / aspect;
    proj.at(1, 1) = f;
    proj.at(2, 2) = (farClip + nearClip) / (farClip - nearClip);
    proj.at(2, 3) = -2.0f * farClip * nearClip / (farClip - nearClip);
    proj.at(3, 2) = 1.0f;
    proj.at(3, 3) = 0.0f;
  }
  viewProj = proj * view;
  // The clip volume's six sides as planes in the world: the last row of the
  // matrix plus or minus each of the others.
  for (int i = 0; i < 6; ++i) {
    const int row = i / 2;
    const float sign = i % 2 ? -1.0f : 1.0f;
    float len = 0.0f;
    for (int c = 0; c < 4; ++c) frustum[i][c] = viewProj.at(3, c) + sign * viewProj.at(row, c);
    for (int c = 0; c < 3; ++c) len += frustum[i][c] * frustum[i][c];
    len = std::sqrt(len);
    if (len > 0.0f)
      for (float& f : frustum[i]) f /= len;
  }
}

bool Renderer::Impl::InView(const Mat4& m, int kind) const {
  // The mesh's box, as a box in the world around it.
  const Vec3 lc = meshCentre[kind], lh = meshHalf[kind];
  const Vec3 c = m.Point(lc);
  float e[3];
  for (int r = 0; r < 3; ++r)
    e[r] = std::fabs(m.at(r, 0)) * lh.x + std::fabs(m.at(r, 1)) * lh.y + std::fabs(m.at(r, 2)) * lh.z;
  for (const float* p : frustum) {
    const float reach = std::fabs(p[0]) * e[0] + std::fabs(p[1]) * e[1] + std::fabs(p[2]) * e[2];
    // Wholly outside one side (with room for rounding): nothing of it can show.
    if (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < -(reach * 1.01f + 0.01f)) return false;
  }
  return true;
}

// Extra motion for an animated character, as a matrix applied around it.
Mat4 Renderer::Impl::Animation(const engine::Animator* a, Vec3 origin) {
  AnimState& s = anims[a];
  s.alive = true;
  static const char* const kTriggers[] = {"Level1", "Level2", "Level3", "Level4", "Idle"};
  for (int i = 0; i < 5; ++i) {
    int c = a->TriggerCount(kTriggers[i]);
    if (c > s.seen[i]) {
      if (i < 4) {
        s.clipStart = now;
        s.clipLevel = i + 1;
      } else {
        s.clipStart = -1.0;
      }
    }
    s.seen[i] = c;
  }
  float bob = 0.0f, yaw = 0.0f, pulse = 1.0f, lean = 0.0f;
  const float t = static_cast<float>(now);
  // From the order characters are first drawn, not from where they lie in
  // memory: the same run draws the same picture.
  if (s.phase < 0.0f) s.phase = Hash(++animsSeen) * 6.28f;
  const float phase = s.phase;
  if (a->GetBool("isRunning")) {
    bob = std::fabs(std::sin(t * 13.0f + phase)) * 0.22f;
    lean = 10.0f;
  } else if (a->GetBool("isWalking")) {
    bob = std::fabs(std::sin(t * 9.0f + phase)) * 0.12f;
    lean = 4.0f;
  } else {
    pulse = 1.0f + 0.025f * std::sin(t * 2.5f + phase);
  }
  if (s.clipStart >= 0.0) {
    // A level-up: a leap and a spin, bigger for higher levels.
    float u = static_cast<float>((now - s.clipStart) / 1.6);
    if (u >= 1.0f) {
      s.clipStart = -1.0;
    } else {
      float e = std::sin(u * 3.14159265f);
      bob = e * (0.8f + 0.2f * static_cast<float>(s.clipLevel));
      yaw = 360.0f * u * (1.0f + std::floor(static_cast<float>(s.clipLevel) / 2.0f));
      pulse = 1.0f + 0.3f * e;
      lean = 0.0f;
    }
  }
  Mat4 to = Mat4::TRS(origin + Vec3{0, bob, 0}, Quat::AngleAxis(yaw, Vec3::Up()), Vec3{pulse, pulse, pulse});
  Mat4 back = Mat4::TRS(-origin, Quat::Identity(), Vec3::One());
  (void)lean;
  return to * back;
}

void Renderer::Impl::CollectMeshes() {
  for (auto& v : instances) v.clear();
  for (auto& v : faded) v.clear();
  for (auto& [a, s] : anims) s.alive = false;
  const engine::GameObject* pulse = overlay ? overlay->pulseWorld : nullptr;
  const float beat = overlay ? 0.5f + 0.5f * std::sin(overlay->clock * 7.0f) : 0.0f;
  std::unordered_map<const engine::Animator*, Mat4> animMats;
  for (engine::MeshRenderer* mr : parts.meshes) {
    engine::GameObject* go = mr->gameObject();
    if (!go->activeInHierarchy() || go->isTemplate()) continue;
    engine::Transform& t = go->transform();
    Quat rot = t.rotation();
    Mat4 m = Mat4::TRS(t.position() + rot * Scale(mr->offset, t.lossyScale()), rot, t.lossyScale());
    const engine::Animator* a = AnimatorInParent(go);
    if (a) {
      auto it = animMats.find(a);
      if (it == animMats.end())
        it = animMats.emplace(a, Animation(a, a->transform().position())).first;
      m = it->second * m;
    }
    engine::Color color = mr->color;
    bool pulsing = false;
    for (const engine::Transform* up = &t; pulse && up && !pulsing; up = up->parent())
      pulsing = up->gameObject() == pulse;
    if (pulsing) {
      // Swells and brightens around the object that wants to be noticed.
      const float k = 1.0f + 0.35f * beat;
      const Vec3 o = pulse->transform().position();
      m = Mat4::TRS(o, Quat::Identity(), Vec3{k, k, k}) * Mat4::TRS(-o, Quat::Identity(), Vec3::One()) * m;
      color = {color.r + (1.0f - color.r) * 0.5f * beat, color.g + (1.0f - color.g) * 0.5f * beat,
               color.b + (1.0f - color.b) * 0.5f * beat, color.a};
    }
    Instance inst;
    std::copy(m.m, m.m + 16, inst.m);
    inst.color[0] = color.r;
    inst.color[1] = color.g;
    inst.color[2] = color.b;
    inst.color[3] = color.a;
    int kind = static_cast<int>(mr->mesh);
    if (kind < 0 || kind >= kMeshKinds) continue;
    // Off the screen: a software rasteriser would still shade all its corners.
    if (culling && !InView(m, kind)) {
      ++stats->culled;
      continue;
    }
    // Characters are what must be seen; whatever stands between them and the camera fades.
    if (!a && !pulsing && HidesWatched(m, kind))
      faded[kind].push_back(inst);
    else
      instances[kind].push_back(inst);
  }
  for (auto it = anims.begin(); it != anims.end();)
    it = it->second.alive ? std::next(it) : anims.erase(it);
}

void Renderer::Impl::DrawMeshes() {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glUseProgram(meshProgram);
  glUniformMatrix4fv(meshViewProj, 1, GL_FALSE, viewProj.m);
  Vec3 light = Vec3{0.35f, 0.85f, -0.4f}.Normalized();
  glUniform3f(meshLight, light.x, light.y, light.z);
  glUniform1f(meshAlpha, 1.0f);
  for (int k = 0; k < kMeshKinds; ++k) {
    if (instances[k].empty()) continue;
    glBindVertexArray(meshVao[k]);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances[k].size() * sizeof(Instance)),
                 instances[k].data(), GL_STREAM_DRAW);
    glDrawArraysInstanced(GL_TRIANGLES, 0, meshCount[k], static_cast<GLsizei>(instances[k].size()));
    ++stats->drawCalls;
    stats->instances += static_cast<int>(instances[k].size());
  }
}

}  // namespace view
