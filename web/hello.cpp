// Smallest program that touches every part of the web build the game relies on: SDL2's
// video (a WebGL 2 context through SDL's emscripten backend), events and touch, audio and
// timers, plus a Box2D world. Built by hand to check that web/deps.sh produced usable
// libraries (NODE_PATH=/usr/share/nodejs, as deps.sh prints):
//   em++ -std=c++20 -Oz -sUSE_SDL=0 -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2 -sFULL_ES3 \
//     '-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=["$autoResumeAudioContext","$dynCall"]' \
//     -I web/build/deps/include -I web/build/deps/include/SDL2 -L web/build/deps/lib \
//     web/hello.cpp -lSDL2 -lbox2d -o web/build/hello.js
// The JS helpers are the ones -sUSE_SDL=2 adds by itself: without them SDL_OpenAudioDevice
// succeeds and the page then throws "autoResumeAudioContext is not defined". After 100 frames
// it prints where the ball came to rest (y = 0.50 on the floor).
#include <SDL.h>
#include <GLES3/gl3.h>
#include <box2d/box2d.h>
#include <emscripten.h>

#include <cmath>
#include <cstdio>

// emcc puts its own SDL 1.3 headers on the search path; without -I .../include/SDL2 ahead of
// them, <SDL.h> would quietly be the wrong library.
static_assert(SDL_MAJOR_VERSION == 2, "SDL.h is not SDL2's: put web/build/deps/include/SDL2 first");

namespace {

struct Hello {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  SDL_AudioDeviceID audio = 0;
  b2World world{b2Vec2(0.0f, -10.0f)};
  b2Body* ball = nullptr;
  int frame = 0;
  int touches = 0;
};

Hello hello;

// A quiet 440 Hz tone, so the audio path is really exercised once the page allows sound.
void FillAudio(void* user, Uint8* stream, int len) {
  auto* phase = static_cast<float*>(user);
  auto* out = reinterpret_cast<float*>(stream);
  for (int i = 0; i < len / static_cast<int>(sizeof(float)); ++i) {
    out[i] = 0.05f * std::sin(*phase);
    *phase += 2.0f * 3.14159265f * 440.0f / 48000.0f;
  }
}

void Frame() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_FINGERDOWN) ++hello.touches;
  }
  hello.world.Step(1.0f / 50.0f, 8, 3);
  const float shade = static_cast<float>(hello.frame % 100) / 100.0f;
  glClearColor(0.1f, 0.2f + 0.3f * shade, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(hello.window);
  if (++hello.frame == 100) {
    const b2Vec2 p = hello.ball->GetPosition();
    std::printf("hello: 100 frames, ball at (%.2f, %.2f), %d touches, %u ms\n", p.x, p.y,
                hello.touches, SDL_GetTicks());
  }
}

}  // namespace

int main() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
    std::printf("hello: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  hello.window = SDL_CreateWindow("hello", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 390,
                                  844, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
  if (hello.window) hello.context = SDL_GL_CreateContext(hello.window);
  if (!hello.context) {
    std::printf("hello: no WebGL 2 context: %s\n", SDL_GetError());
    return 1;
  }
  std::printf("hello: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));

  static float phase = 0.0f;
  SDL_AudioSpec want{};
  SDL_AudioSpec got{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = FillAudio;
  want.userdata = &phase;
  hello.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (hello.audio) {
    SDL_PauseAudioDevice(hello.audio, 0);
  } else {
    std::printf("hello: no audio: %s\n", SDL_GetError());
  }

  b2BodyDef groundDef;
  b2Body* ground = hello.world.CreateBody(&groundDef);
  b2EdgeShape floor;
  floor.SetTwoSided(b2Vec2(-10.0f, 0.0f), b2Vec2(10.0f, 0.0f));
  ground->CreateFixture(&floor, 0.0f);
  b2BodyDef ballDef;
  ballDef.type = b2_dynamicBody;
  ballDef.position.Set(0.0f, 5.0f);
  hello.ball = hello.world.CreateBody(&ballDef);
  b2CircleShape circle;
  circle.m_radius = 0.5f;
  hello.ball->CreateFixture(&circle, 1.0f);

  emscripten_set_main_loop(Frame, 0, 1);
  return 0;
}
