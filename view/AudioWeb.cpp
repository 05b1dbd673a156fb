// Sound in a browser page: the mixer fills a Web Audio script processor. The
// native build's device (SDL's audio, in view/Audio.cpp) is not used here, so
// the page carries no SDL at all. Everything runs on the page's one thread:
// no locks are needed around the mixer.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "view/Audio.h"

namespace view {

namespace {

// About 21 ms at 48 kHz: late enough to be safe, soon enough to feel immediate.
constexpr int kFrames = 1024;

Mixer* gMixer = nullptr;  // the open device's
std::vector<int16_t> gMix;
std::vector<float> gOut;

}  // namespace

}  // namespace view

// The page's audio callback: `frames` mono samples, mixed and made float.
extern "C" EMSCRIPTEN_KEEPALIVE const float* soulrope_audio_mix(int frames) {
  using namespace view;
  if (frames <= 0) return nullptr;
  if (gMix.size() < static_cast<size_t>(frames)) {
    gMix.resize(static_cast<size_t>(frames));
    gOut.resize(static_cast<size_t>(frames));
  }
  if (gMixer) {
    // The effects are made one a callback once sound runs (after the first
    // touch), not when the device opens: that was a long frame at the start.
    gMixer->SynthesizeNext();
    gMixer->Mix(gMix.data(), frames, 1);
  } else {
    std::fill(gMix.begin(), gMix.begin() + frames, int16_t{0});
  }
  for (int i = 0; i < frames; ++i) gOut[static_cast<size_t>(i)] = static_cast<float>(gMix[static_cast<size_t>(i)]) / 32768.0f;
  return gOut.data();
}

// The context starts suspended until the player first touches the page (the
// page resumes Module.soulropeAudio then). Its sample rate, or 0 without Web Audio.
EM_JS(int, soulrope_audio_open, (int frames), {
  var Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return 0;
  var ctx;
  try { ctx = new Context(); } catch (e) { return 0; }
  var node = ctx.createScriptProcessor(frames, 0, 2);
  node.onaudioprocess = function (e) {
    var out = e.outputBuffer, n = out.length;
    var at = Module["_soulrope_audio_mix"](n) >> 2;
    var mono = HEAPF32.subarray(at, at + n);
    for (var c = 0; c < out.numberOfChannels; ++c) out.getChannelData(c).set(mono);
  };
  node.connect(ctx.destination);
  Module.soulropeAudio = ctx;
  Module.soulropeAudioNode = node;
  return ctx.sampleRate | 0;
});

EM_JS(void, soulrope_audio_pause, (int paused), {
  var ctx = Module.soulropeAudio;
  if (!ctx) return;
  (paused ? ctx.suspend() : ctx.resume()).catch(function () {});
});

EM_JS(void, soulrope_audio_close, (), {
  var ctx = Module.soulropeAudio;
  if (!ctx) return;
  Module.soulropeAudioNode.disconnect();
  ctx.close().catch(function () {});
  Module.soulropeAudio = Module.soulropeAudioNode = null;
});

namespace view {

Audio::~Audio() { Close(); }

bool Audio::Open(std::string* error) {
  if (open()) return true;
  const int rate = soulrope_audio_open(kFrames);
  if (rate <= 0) {
    if (error) *error = "this browser has no Web Audio";
    return false;
  }
  mixer_.Prepare(rate);  // the effects themselves come later (soulrope_audio_mix)
  gMixer = &mixer_;
  device_ = 1;
  sampleRate_ = rate;
  channels_ = 2;
  paused_ = false;
  return true;
}

void Audio::Close() {
  if (device_ != 0) {
    soulrope_audio_close();
    gMixer = nullptr;
    device_ = 0;
  }
  mixer_.StopAll();
  sampleRate_ = channels_ = 0;
  paused_ = false;
}

void Audio::Play(Sound s) {
  if (open() && !paused_) mixer_.Start(s);
}

void Audio::SetMuted(bool muted) { mixer_.SetMuted(muted); }

void Audio::SetPaused(bool paused) {
  if (!open() || paused == paused_) return;
  paused_ = paused;
  soulrope_audio_pause(paused ? 1 : 0);
  if (paused) mixer_.StopAll();
}

int Audio::voicesPlaying() const { return open() ? mixer_.voices() : 0; }

}  // namespace view

#endif  // __EMSCRIPTEN__
