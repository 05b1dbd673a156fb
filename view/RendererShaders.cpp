// The renderer's shaders: lit instanced meshes, soft additive sprites for ropes
// and particles, and one program for every shape and glyph on a canvas.
#include "view/RendererImpl.h"

namespace view {

// A triangle's corners share its face's normal and the instance's colour, so
// both reach the pixels flat: interpolating them would change nothing but
// cost a software rasteriser work on every pixel.
const char* const kMeshVs = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec4 iColor;
uniform mat4 uViewProj;
flat out vec3 vNormal;
flat out vec4 vColor;
void main() {
  mat4 m = mat4(iM0, iM1, iM2, iM3);
  gl_Position = uViewProj * (m * vec4(aPos, 1.0));
  vNormal = transpose(inverse(mat3(m))) * aNormal;
  vColor = iColor;
}
)";

const char* const kMeshFs = R"(#version 300 es
precision mediump float;
flat in vec3 vNormal;
flat in vec4 vColor;
uniform vec3 uLight;
uniform float uAlpha;
out vec4 fragColor;
void main() {
  vec3 n = normalize(vNormal);
  float sun = max(dot(n, uLight), 0.0);
  float sky = 0.42 + 0.16 * n.y;
  fragColor = vec4(clamp(vColor.rgb, 0.0, 1.0) * (sky + 0.62 * sun), uAlpha);
}
)";

const char* const kFxVs = R"(#version 300 es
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

const char* const kFxFs = R"(#version 300 es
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
const char* const kUiVs = R"(#version 300 es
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

const char* const kUiFs = R"(#version 300 es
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

namespace {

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

}  // namespace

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

}  // namespace view
