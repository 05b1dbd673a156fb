#include "view/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Animator.h"
#include "engine/Button.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/MeshRenderer.h"
#include "engine/ParticleEffect.h"
#include "engine/Polyline.h"
#include "engine/RectTransform.h"
#include "engine/Scene.h"
#include "view/GL.h"
#include "view/Meshes.h"

namespace view {

using engine::Color;
using engine::Quat;
using engine::Vec2;
using engine::Vec3;

namespace {

const char* kMeshVs = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec4 iColor;
uniform mat4 uViewProj;
out vec3 vNormal;
out vec4 vColor;
void main() {
  mat4 m = mat4(iM0, iM1, iM2, iM3);
  gl_Position = uViewProj * (m * vec4(aPos, 1.0));
  vNormal = transpose(inverse(mat3(m))) * aNormal;
  vColor = iColor;
}
)";

const char* kMeshFs = R"(#version 300 es
precision mediump float;
in vec3 vNormal;
in vec4 vColor;
uniform vec3 uLight;
out vec4 fragColor;
void main() {
  vec3 n = normalize(vNormal);
  float sun = max(dot(n, uLight), 0.0);
  float sky = 0.42 + 0.16 * n.y;
  fragColor = vec4(clamp(vColor.rgb, 0.0, 1.0) * (sky + 0.62 * sun), 1.0);
}
)";

const char* kFxVs = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  gl_Position = uViewProj * vec4(aPos, 1.0);
  vUv = aUv;
  vColor = aColor;
}
)";

const char* kFxFs = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
void main() {
  float r = length(vUv - vec2(0.5)) * 2.0;
  float a = clamp(1.0 - r, 0.0, 1.0);
  fragColor = vec4(clamp(vColor.rgb, 0.0, 1.0), clamp(vColor.a, 0.0, 1.0) * a * a);
}
)";

// Shapes are drawn from their signed distance, so they stay crisp at any size.
const char* kUiVs = R"(#version 300 es
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aShape;
out vec2 vUv;
out vec4 vColor;
out vec4 vShape;
void main() {
  gl_Position = aPos;
  vUv = aUv;
  vColor = aColor;
  vShape = aShape;
}
)";

const char* kUiFs = R"(#version 300 es
precision mediump float;
uniform sampler2D uAtlas;
in vec2 vUv;
in vec4 vColor;
in vec4 vShape;
out vec4 fragColor;
float cover(float d) {
  float w = max(fwidth(d), 1e-4);
  return clamp(0.5 - d / w, 0.0, 1.0);
}
void main() {
  int mode = int(vShape.x + 0.5);
  float a = 1.0;
  if (mode == 0) {
    a = texture(uAtlas, vUv).r;
  } else if (mode == 1) {
    vec2 q = abs(vUv) - vShape.yz + vShape.w;
    a = cover(length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - vShape.w);
  } else if (mode == 2) {
    a = cover(abs(length(vUv) - (vShape.y - vShape.w * 0.5)) - vShape.w * 0.5);
  } else if (mode == 3) {
    a = cover(length(vUv) - vShape.y);
  }
  fragColor = vec4(clamp(vColor.rgb, 0.0, 1.0), clamp(vColor.a, 0.0, 1.0) * a);
}
)";

GLuint Compile(GLenum type, const char* src, std::string* error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    *error = std::string("shader: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Program(const char* vs, const char* fs, std::string* error) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
  if (!f) return 0;
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    *error = std::string("shader link: ") + log;
    return 0;
  }
  return p;
}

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
float Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return static_cast<float>(x & 0xFFFFFF) / 16777215.0f;
}

struct AnimState {
  int seen[6] = {0, 0, 0, 0, 0, 0};  // trigger counts: Level1..Level4, Idle
  double clipStart = -1.0;
  int clipLevel = 0;
  bool alive = false;
};

}  // namespace

struct Renderer::Impl {
  Renderer& owner;
  TextAtlas atlas;
  GLuint meshProgram = 0, fxProgram = 0, uiProgram = 0;
  GLint meshViewProj = -1, meshLight = -1, fxViewProj = -1, uiAtlas = -1;
  GLuint meshVao[kMeshKinds] = {}, meshVbo[kMeshKinds] = {}, instanceVbo = 0;
  GLsizei meshCount[kMeshKinds] = {};
  GLuint fxVao = 0, fxVbo = 0, uiVao = 0, uiVbo = 0, atlasTex = 0;
  std::vector<Instance> instances[kMeshKinds];
  std::vector<FxVertex> fx;
  std::vector<UiVertex> worldUi, screenUi;
  std::unordered_map<const engine::Animator*, AnimState> anims;
  std::vector<TextAtlas::Quad> glyphs;

  // Per frame.
  Mat4 viewProj;
  Vec3 camRight, camUp, camForward;
  int width = 1, height = 1;
  double now = 0.0;
  FrameStats* stats = nullptr;

  explicit Impl(Renderer& r) : owner(r) {}

  bool Init(const TextAtlas& font, std::string* error) {
    atlas = font;
    if (atlas.pixels().empty()) {
      *error = "no font loaded";
      return false;
    }
    meshProgram = Program(kMeshVs, kMeshFs, error);
    fxProgram = Program(kFxVs, kFxFs, error);
    uiProgram = Program(kUiVs, kUiFs, error);
    if (!meshProgram || !fxProgram || !uiProgram) return false;
    meshViewProj = glGetUniformLocation(meshProgram, "uViewProj");
    meshLight = glGetUniformLocation(meshProgram, "uLight");
    fxViewProj = glGetUniformLocation(fxProgram, "uViewProj");
    uiAtlas = glGetUniformLocation(uiProgram, "uAtlas");

    glGenBuffers(1, &instanceVbo);
    for (int k = 0; k < kMeshKinds; ++k) {
      std::vector<MeshVertex> verts = BuildMesh(static_cast<engine::MeshRenderer::Mesh>(k));
      meshCount[k] = static_cast<GLsizei>(verts.size());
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
      glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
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
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(24));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(40));
    glBindVertexArray(0);

    glGenTextures(1, &atlasTex);
    glBindTexture(GL_TEXTURE_2D, atlasTex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, TextAtlas::kSize, TextAtlas::kSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 atlas.pixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
  }

  ~Impl() {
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

  // ---- camera ---------------------------------------------------------------
  void SetCamera(engine::Camera* cam) {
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
      proj.at(0, 0) = 1.0f / (size * aspect);
      proj.at(1, 1) = 1.0f / size;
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
  }

  // ---- characters -------------------------------------------------------------
  // Extra motion for an animated character, as a matrix applied around it.
  Mat4 Animation(const engine::Animator* a, Vec3 origin) {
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
    const float phase = Hash(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a) >> 4)) * 6.28f;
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

  // ---- meshes -------------------------------------------------------------------
  void CollectMeshes(engine::Scene& scene) {
    for (auto& v : instances) v.clear();
    for (auto& [a, s] : anims) s.alive = false;
    std::unordered_map<const engine::Animator*, Mat4> animMats;
    for (engine::MeshRenderer* mr : scene.FindComponents<engine::MeshRenderer>()) {
      engine::GameObject* go = mr->gameObject();
      if (!go->activeInHierarchy() || go->isTemplate()) continue;
      engine::Transform& t = go->transform();
      Quat rot = t.rotation();
      Mat4 m = Mat4::TRS(t.position() + rot * Scale(mr->offset, t.lossyScale()), rot, t.lossyScale());
      if (const engine::Animator* a = go->GetComponentInParent<engine::Animator>()) {
        auto it = animMats.find(a);
        if (it == animMats.end())
          it = animMats.emplace(a, Animation(a, a->transform().position())).first;
        m = it->second * m;
      }
      Instance inst;
      std::copy(m.m, m.m + 16, inst.m);
      inst.color[0] = mr->color.r;
      inst.color[1] = mr->color.g;
      inst.color[2] = mr->color.b;
      inst.color[3] = mr->color.a;
      int kind = static_cast<int>(mr->mesh);
      if (kind >= 0 && kind < kMeshKinds) instances[kind].push_back(inst);
    }
    for (auto it = anims.begin(); it != anims.end();)
      it = it->second.alive ? std::next(it) : anims.erase(it);
  }

  // ---- ropes and particles ---------------------------------------------------------
  void Billboard(Vec3 c, float size, Color col) {
    Vec3 r = camRight * size, u = camUp * size;
    Vec3 p[4] = {c - r - u, c + r - u, c + r + u, c - r + u};
    float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int idx[6] = {0, 1, 2, 0, 2, 3};
    for (int i : idx) fx.push_back({p[i].x, p[i].y, p[i].z, uv[i][0], uv[i][1], col.r, col.g, col.b, col.a});
  }

  void Ribbon(const std::vector<Vec3>& pts, float width, Color col) {
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      Vec3 a = pts[i], b = pts[i + 1];
      Vec3 side = engine::Cross(b - a, camForward).Normalized() * (width * 0.5f);
      Vec3 q[4] = {a - side, a + side, b + side, b - side};
      float uv[4][2] = {{0.5f, 0}, {0.5f, 1}, {0.5f, 1}, {0.5f, 0}};
      int idx[6] = {0, 1, 2, 0, 2, 3};
      for (int k : idx) fx.push_back({q[k].x, q[k].y, q[k].z, uv[k][0], uv[k][1], col.r, col.g, col.b, col.a});
    }
  }

  void CollectFx(engine::Scene& scene) {
    fx.clear();
    owner.ropesDrawn_ = 0;
    for (engine::Polyline* line : scene.FindComponents<engine::Polyline>()) {
      if (!line->gameObject()->activeInHierarchy() || line->positionCount() < 2) continue;
      ++owner.ropesDrawn_;
      Color glow = line->color;
      glow.a = 0.35f;
      Ribbon(line->points(), line->width * 3.5f, glow);
      Color core = line->color;
      core.a = 1.0f;
      Ribbon(line->points(), line->width, core);
    }
    for (engine::ParticleEffect* pe : scene.FindComponents<engine::ParticleEffect>()) {
      if (!pe->isPlaying() || !pe->gameObject()->activeInHierarchy()) continue;
      Vec3 origin = pe->transform().position();
      float d = std::max(0.05f, pe->duration);
      float u = std::min(1.0f, pe->elapsed() / d);
      uint32_t seed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pe) >> 4) + 977u * pe->playCount();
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

  // ---- canvases ---------------------------------------------------------------------
  struct Space {
    bool world = false;
    Mat4 canvas;       // world canvases: canvas units to world
    float unit = 1.0f; // world canvases: world units per canvas unit
  };

  // A point of canvas space (y up) into clip space.
  void ToClip(const Space& sp, float x, float y, float out[4]) const {
    if (!sp.world) {
      out[0] = 2.0f * x / static_cast<float>(width) - 1.0f;
      out[1] = 2.0f * y / static_cast<float>(height) - 1.0f;
      out[2] = 0.0f;
      out[3] = 1.0f;
      return;
    }
    Vec3 w = sp.canvas.Point(Vec3{x * sp.unit, y * sp.unit, 0.0f});
    viewProj.Clip(w, out);
  }

  void Quad(std::vector<UiVertex>& out, const Space& sp, float x0, float y0, float x1, float y1, float u0, float v0,
            float u1, float v1, Color c, float mode, float hw, float hh, float radius) {
    float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    float uvs[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    int idx[6] = {0, 1, 2, 0, 2, 3};
    for (int i : idx) {
      UiVertex v;
      ToClip(sp, corners[i][0], corners[i][1], v.clip);
      v.u = uvs[i][0];
      v.v = uvs[i][1];
      v.color[0] = c.r, v.color[1] = c.g, v.color[2] = c.b, v.color[3] = c.a;
      v.shape[0] = mode, v.shape[1] = hw, v.shape[2] = hh, v.shape[3] = radius;
      out.push_back(v);
    }
    if (stats) ++stats->uiQuads;
  }

  // A shape by its sprite name, filling the rectangle (canvas units, y up).
  void Shape(std::vector<UiVertex>& out, const Space& sp, const std::string& sprite, float x0, float y0, float x1,
             float y1, Color c) {
    float hw = (x1 - x0) * 0.5f, hh = (y1 - y0) * 0.5f;
    if (hw <= 0.0f || hh <= 0.0f) return;
    float m = std::min(hw, hh);
    if (sprite == "ring")
      Quad(out, sp, x0, y0, x1, y1, -hw, -hh, hw, hh, c, 2, m, m, m * 0.14f);
    else if (sprite == "round")
      Quad(out, sp, x0, y0, x1, y1, -hw, -hh, hw, hh, c, 3, m, m, 0);
    else if (sprite == "panel" || sprite == "button" || sprite == "bar")
      Quad(out, sp, x0, y0, x1, y1, -hw, -hh, hw, hh, c, 1, hw, hh,
           std::min(m, sprite == "bar" ? m : (sprite == "panel" ? 28.0f : 36.0f) * (sp.world ? 1.0f : owner.uiScale_)));
    else
      Quad(out, sp, x0, y0, x1, y1, -hw, -hh, hw, hh, c, 4, hw, hh, 0);
  }

  void Text(std::vector<UiVertex>& out, const Space& sp, const std::string& text, float px, float x0, float y0,
            float x1, float y1, engine::Label::Align align, Color c) {
    if (text.empty() || px <= 0.0f) return;
    glyphs.clear();
    float w = atlas.Layout(text, px, &glyphs);
    float left = align == engine::Label::Align::Left    ? x0
                 : align == engine::Label::Align::Right ? x1 - w
                                                        : (x0 + x1 - w) * 0.5f;
    float baseline = (y0 + y1) * 0.5f + atlas.LineHeight(px) * 0.5f - atlas.Ascent(px);
    for (const TextAtlas::Quad& g : glyphs)
      Quad(out, sp, left + g.x0, baseline - g.y1, left + g.x1, baseline - g.y0, g.u0, g.v1, g.u1, g.v0, c, 0, 0, 0, 0);
    owner.drawnTexts_.push_back(text);
  }

  struct Box {
    float x0, y0, x1, y1;
  };

  Box Layout(const engine::RectTransform* rt, const Box& parent, float scale) const {
    if (!rt) return parent;
    float pw = parent.x1 - parent.x0, ph = parent.y1 - parent.y0;
    float ax0 = parent.x0 + rt->anchorMin.x * pw, ay0 = parent.y0 + rt->anchorMin.y * ph;
    float ax1 = parent.x0 + rt->anchorMax.x * pw, ay1 = parent.y0 + rt->anchorMax.y * ph;
    float sx = rt->size.x * scale, sy = rt->size.y * scale;
    float px = rt->anchoredPosition.x * scale, py = rt->anchoredPosition.y * scale;
    return {ax0 + px - sx * rt->pivot.x, ay0 + py - sy * rt->pivot.y, ax1 + px + sx * (1.0f - rt->pivot.x),
            ay1 + py + sy * (1.0f - rt->pivot.y)};
  }

  void Node(engine::GameObject* go, const Box& parent, const Space& sp, float scale, float dim,
            std::vector<UiVertex>& out) {
    if (!go->activeSelf()) return;
    Box box = Layout(go->GetComponent<engine::RectTransform>(), parent, scale);
    if (auto* b = go->GetComponent<engine::Button>()) {
      if (!b->interactable) dim *= 0.5f;
      if (!sp.world) {
        // Screen pixels, y down, for hit testing.
        Rect r{box.x0, static_cast<float>(height) - box.y1, box.x1, static_cast<float>(height) - box.y0};
        owner.buttons_.push_back({r, b});
      }
    }
    auto tint = [dim](Color c) {
      if (dim < 1.0f) {
        float grey = (c.r + c.g + c.b) / 3.0f;
        c.r = grey + (c.r - grey) * dim;
        c.g = grey + (c.g - grey) * dim;
        c.b = grey + (c.b - grey) * dim;
        c.r *= 0.5f + 0.5f * dim, c.g *= 0.5f + 0.5f * dim, c.b *= 0.5f + 0.5f * dim;
      }
      return c;
    };
    if (auto* img = go->GetComponent<engine::Image>()) {
      float x1 = box.x1;
      if (img->fill == engine::Image::Fill::Horizontal)
        x1 = box.x0 + (box.x1 - box.x0) * std::clamp(img->fillAmount, 0.0f, 1.0f);
      auto sat = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
      Color c{img->base.r * sat(img->color.r), img->base.g * sat(img->color.g), img->base.b * sat(img->color.b),
              img->base.a * sat(img->color.a)};
      if (x1 > box.x0) Shape(out, sp, img->sprite, box.x0, box.y0, x1, box.y1, tint(c));
      if (img->sprite == "bar" && img->fill == engine::Image::Fill::Horizontal && sp.world) ++owner.barsDrawn_;
    }
    if (auto* label = go->GetComponent<engine::Label>())
      Text(out, sp, label->text, label->fontSize * scale, box.x0, box.y0, box.x1, box.y1, label->align,
           tint(label->color));
    for (engine::Transform* c : go->transform().children()) Node(c->gameObject(), box, sp, scale, dim, out);
  }

  void CollectUi(engine::Scene& scene) {
    worldUi.clear();
    screenUi.clear();
    owner.buttons_.clear();
    owner.drawnTexts_.clear();
    owner.barsDrawn_ = 0;
    for (engine::Canvas* canvas : scene.FindComponents<engine::Canvas>()) {
      engine::GameObject* go = canvas->gameObject();
      if (!go->activeInHierarchy() || go->isTemplate()) continue;
      // A canvas inside another canvas is drawn with its parent.
      engine::Transform* up = go->transform().parent();
      if (up && up->gameObject()->GetComponentInParent<engine::Canvas>()) continue;
      Space sp;
      if (canvas->worldSpace) {
        sp.world = true;
        engine::Transform& t = go->transform();
        sp.canvas = Mat4::TRS(t.position(), t.rotation(), Vec3::One());
        sp.unit = canvas->worldScale;
        Box root{0, 0, 0, 0};
        for (engine::Transform* c : go->transform().children()) Node(c->gameObject(), root, sp, 1.0f, 1.0f, worldUi);
      } else {
        // Inside the safe area, scaled so the reference layout fits it in both directions.
        const Rect& m = owner.safe_;
        Box root{m.x0, m.y1, static_cast<float>(width) - m.x1, static_cast<float>(height) - m.y0};
        float scale = std::min(std::max(1.0f, root.x1 - root.x0) / canvas->referenceWidth,
                               std::max(1.0f, root.y1 - root.y0) / canvas->referenceHeight);
        owner.uiScale_ = scale;
        for (engine::Transform* c : go->transform().children()) Node(c->gameObject(), root, sp, scale, 1.0f, screenUi);
      }
    }
  }

  void CollectOverlay(const Overlay& o) {
    Space sp;
    const float s = owner.uiScale_;
    const float H = static_cast<float>(height), W = static_cast<float>(width);
    owner.adClose_ = {};
    owner.socialClose_ = {};
    if (o.joystickShown) {
      float cx = o.joystickCenter.x, cy = H - o.joystickCenter.y, r = o.joystickRadius;
      Shape(screenUi, sp, "round", cx - r, cy - r, cx + r, cy + r, Color{0.05f, 0.05f, 0.1f, 0.25f});
      Shape(screenUi, sp, "ring", cx - r, cy - r, cx + r, cy + r, Color{1, 1, 1, 0.55f});
      float kx = o.joystickKnob.x, ky = H - o.joystickKnob.y, kr = r * 0.42f;
      Shape(screenUi, sp, "round", kx - kr, ky - kr, kx + kr, ky + kr, Color{1, 1, 1, 0.8f});
    }
    auto fullScreen = [&](const char* title, const char* line, Color bg) {
      Shape(screenUi, sp, "box", 0, 0, W, H, bg);
      Text(screenUi, sp, title, 80 * s, 0, H * 0.55f, W, H * 0.65f, engine::Label::Align::Center, Color{1, 1, 1, 1});
      Text(screenUi, sp, line, 44 * s, 0, H * 0.45f, W, H * 0.52f, engine::Label::Align::Center,
           Color{0.85f, 0.85f, 0.95f, 1});
    };
    auto closeButton = [&](Rect* hit, const char* text) {
      float bw = 360 * s, bh = 130 * s, cx = W * 0.5f, y = H * 0.25f;
      Shape(screenUi, sp, "button", cx - bw / 2, y - bh / 2, cx + bw / 2, y + bh / 2, Color{0.85f, 0.3f, 0.32f, 1});
      Text(screenUi, sp, text, 48 * s, cx - bw / 2, y - bh / 2, cx + bw / 2, y + bh / 2, engine::Label::Align::Center,
           Color{1, 1, 1, 1});
      *hit = {cx - bw / 2, H - (y + bh / 2), cx + bw / 2, H - (y - bh / 2)};
    };
    if (o.adShown) {
      fullScreen(o.adRewarded ? "REWARDED AD" : "ADVERTISEMENT", "A word from our sponsors",
                 Color{0.07f, 0.06f, 0.1f, 0.97f});
      if (o.adCountdown > 0.0f) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Close in %d", static_cast<int>(std::ceil(o.adCountdown)));
        Text(screenUi, sp, buf, 44 * s, 0, H * 0.2f, W, H * 0.3f, engine::Label::Align::Center, Color{1, 1, 1, 0.8f});
      } else {
        closeButton(&owner.adClose_, "CLOSE");
      }
    } else if (o.socialShown) {
      fullScreen("SOCIAL", "Share your souls with friends", Color{0.1f, 0.2f, 0.45f, 0.97f});
      closeButton(&owner.socialClose_, "BACK");
    }
    if (o.autoplay)
      Text(screenUi, sp, "AUTOPLAY - TOUCH TO PLAY", 34 * s, 0, H - 200 * s, W, H - 150 * s,
           engine::Label::Align::Center, Color{1, 1, 0.7f, 0.8f});
  }

  // ---- drawing ---------------------------------------------------------------------
  void Flush(std::vector<UiVertex>& v, bool depth) {
    if (v.empty()) return;
    if (depth) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(UiVertex)), v.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size()));
    ++stats->drawCalls;
  }

  void Draw(engine::Scene& scene, const Overlay& overlay) {
    engine::Camera* cam = scene.FindComponent<engine::Camera>();
    SetCamera(cam);
    now = scene.time().frameTime();
    CollectMeshes(scene);
    CollectFx(scene);
    CollectUi(scene);
    CollectOverlay(overlay);

    Color bg = cam ? cam->background : Color{0.2f, 0.25f, 0.3f, 1};
    glViewport(0, 0, width, height);
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glUseProgram(meshProgram);
    glUniformMatrix4fv(meshViewProj, 1, GL_FALSE, viewProj.m);
    Vec3 light = Vec3{0.35f, 0.85f, -0.4f}.Normalized();
    glUniform3f(meshLight, light.x, light.y, light.z);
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

    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    if (!fx.empty()) {
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      glUseProgram(fxProgram);
      glUniformMatrix4fv(fxViewProj, 1, GL_FALSE, viewProj.m);
      glBindVertexArray(fxVao);
      glBindBuffer(GL_ARRAY_BUFFER, fxVbo);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(fx.size() * sizeof(FxVertex)), fx.data(), GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(fx.size()));
      ++stats->drawCalls;
    }

    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(uiProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlasTex);
    glUniform1i(uiAtlas, 0);
    glBindVertexArray(uiVao);
    // Widgets above heads are never hidden behind walls.
    Flush(worldUi, false);
    Flush(screenUi, false);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
  }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>(*this)) {}
Renderer::~Renderer() = default;

bool Renderer::Init(const TextAtlas& font, std::string* error) { return impl_->Init(font, error); }

void Renderer::Draw(engine::Scene& scene, int width, int height, const Overlay& overlay, FrameStats* stats) {
  FrameStats local;
  impl_->stats = stats ? stats : &local;
  *impl_->stats = FrameStats{};
  impl_->width = std::max(1, width);
  impl_->height = std::max(1, height);
  impl_->Draw(scene, overlay);
}

engine::Button* Renderer::ButtonAt(float x, float y) const {
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it)
    if (it->first.Contains(x, y)) return it->second;
  return nullptr;
}

}  // namespace view
