#include "view/Audio.h"

#ifndef __EMSCRIPTEN__
#include <SDL.h>
#endif

#include <algorithm>
#include <cmath>

namespace view {

namespace {

constexpr float kTwoPi = 6.28318530718f;
// Each effect peaks here, so that two or three overlapping ones rarely reach
// full scale in the mix.
constexpr float kPeak = 0.55f * 32767.0f;
// Every note fades in and out over at least this long: a step at either end
// would be heard as a click.
constexpr float kMinRamp = 0.003f;

enum class Tone {
  Sine,   // a pure blip
  Bell,   // bright partials that die faster than the note
  Soft,   // a rounded, flute-like tone
  Brass,  // a band-limited sawtooth
  Buzz,   // dull odd partials with a flutter
  Coin,   // a softened square
};

struct Note {
  float start;   // seconds from the start of the effect
  float length;  // seconds
  float freq;    // Hz at the start...
  float freqEnd; // ...and at the end (an exponential glide)
  float gain;
  Tone tone;
  float attack;  // seconds
  float decay;   // time constant of the exponential decay, seconds
};

// Sum of partials n (amplitude amp(n)) below the Nyquist frequency.
template <class Amp>
float Partials(float phase, float freq, float nyquist, int count, Amp amp) {
  float v = 0.0f;
  for (int n = 1; n <= count; ++n) {
    if (static_cast<float>(n) * freq >= nyquist) break;
    v += amp(n) * std::sin(static_cast<float>(n) * phase);
  }
  return v;
}

float Wave(Tone tone, float phase, float freq, float t, float nyquist) {
  switch (tone) {
    case Tone::Sine:
      return std::sin(phase);
    case Tone::Bell: {
      // The upper partials fade first, as a struck bar's do.
      float bright = std::exp(-t / 0.05f);
      return Partials(phase, freq, nyquist, 3, [&](int n) {
        return n == 1 ? 1.0f : n == 2 ? 0.45f * bright : 0.2f * bright;
      });
    }
    case Tone::Soft:
      return Partials(phase, freq, nyquist, 3, [](int n) { return n == 1 ? 1.0f : n == 2 ? 0.18f : 0.06f; });
    case Tone::Brass:
      return Partials(phase, freq, nyquist, 7, [](int n) { return 1.0f / static_cast<float>(n); });
    case Tone::Buzz: {
      float flutter = 1.0f - 0.3f * (0.5f + 0.5f * std::sin(kTwoPi * 22.0f * t));
      return flutter * Partials(phase, freq, nyquist, 9, [](int n) {
               return n % 2 ? std::pow(static_cast<float>(n), -1.6f) : 0.0f;
             });
    }
    case Tone::Coin:
      return Partials(phase, freq, nyquist, 5, [](int n) { return n % 2 ? 1.0f / static_cast<float>(n * n) : 0.0f; });
  }
  return 0.0f;
}

std::vector<Note> Score(Sound s) {
  // Pitches: C5 523.25, E5 659.26, G5 783.99, B5 987.77, C6 1046.50, E6 1318.51, A6 1760.
  switch (s) {
    case Sound::RopeAttach:
      return {{0.0f, 0.11f, 420.0f, 1250.0f, 1.0f, Tone::Sine, 0.004f, 0.09f}};
    case Sound::Catch:
      return {{0.0f, 0.16f, 1318.51f, 1318.51f, 0.8f, Tone::Bell, 0.003f, 0.08f},
              {0.08f, 0.32f, 1760.0f, 1760.0f, 1.0f, Tone::Bell, 0.003f, 0.13f}};
    case Sound::Delivery:
      return {{0.0f, 0.14f, 523.25f, 523.25f, 0.8f, Tone::Soft, 0.005f, 0.1f},
              {0.055f, 0.14f, 659.26f, 659.26f, 0.8f, Tone::Soft, 0.005f, 0.1f},
              {0.11f, 0.14f, 783.99f, 783.99f, 0.85f, Tone::Soft, 0.005f, 0.1f},
              {0.165f, 0.3f, 1046.5f, 1046.5f, 1.0f, Tone::Soft, 0.005f, 0.14f}};
    case Sound::Purchase:
      return {{0.0f, 0.08f, 987.77f, 987.77f, 0.8f, Tone::Coin, 0.003f, 0.06f},
              {0.075f, 0.36f, 1318.51f, 1318.51f, 1.0f, Tone::Coin, 0.003f, 0.15f}};
    case Sound::LevelUp:
      return {{0.0f, 0.1f, 392.0f, 392.0f, 0.7f, Tone::Brass, 0.008f, 0.2f},
              {0.09f, 0.1f, 523.25f, 523.25f, 0.7f, Tone::Brass, 0.008f, 0.2f},
              {0.18f, 0.1f, 659.26f, 659.26f, 0.7f, Tone::Brass, 0.008f, 0.2f},
              {0.27f, 0.48f, 783.99f, 783.99f, 1.0f, Tone::Brass, 0.012f, 0.45f},
              {0.27f, 0.48f, 523.25f, 523.25f, 0.45f, Tone::Brass, 0.012f, 0.45f}};
    case Sound::LockedGate:
      return {{0.0f, 0.28f, 110.0f, 92.0f, 1.0f, Tone::Buzz, 0.012f, 0.25f}};
    case Sound::Click:
      return {{0.0f, 0.025f, 2400.0f, 2200.0f, 1.0f, Tone::Sine, 0.0015f, 0.007f}};
  }
  return {};
}

}  // namespace

std::vector<int16_t> Synthesize(Sound s, int sampleRate) {
  if (sampleRate <= 0) return {};
  const std::vector<Note> notes = Score(s);
  const float rate = static_cast<float>(sampleRate);
  const float nyquist = rate * 0.5f;
  float end = 0.0f;
  for (const Note& n : notes) end = std::max(end, n.start + n.length);
  std::vector<float> mix(static_cast<size_t>(std::ceil(end * rate)), 0.0f);

  for (const Note& n : notes) {
    const size_t first = static_cast<size_t>(std::lround(n.start * rate));
    const size_t count = static_cast<size_t>(std::lround(n.length * rate));
    const float attack = std::max(n.attack, kMinRamp);
    const float release = std::max(kMinRamp, std::min(0.02f, n.length * 0.25f));
    const float glide = std::log(n.freqEnd / n.freq);
    float phase = 0.0f;
    for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
      const float t = static_cast<float>(i) / rate;
      const float freq = n.freq * std::exp(glide * t / n.length);
      const float env = std::min(1.0f, t / attack) * std::exp(-t / n.decay) *
                        std::min(1.0f, (n.length - t) / release);
      mix[first + i] += n.gain * env * Wave(n.tone, phase, freq, t, nyquist);
      phase += kTwoPi * freq / rate;
      if (phase > kTwoPi) phase -= kTwoPi;
    }
  }

  float peak = 0.0f;
  for (float v : mix) peak = std::max(peak, std::fabs(v));
  const float scale = peak > 0.0f ? kPeak / peak : 0.0f;
  std::vector<int16_t> out(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) out[i] = static_cast<int16_t>(std::lround(mix[i] * scale));
  return out;
}

// --- Mixer -----------------------------------------------------------------------

void Mixer::Prepare(int sampleRate) {
  StopAll();
  sampleRate_ = sampleRate;
  for (int i = 0; i < kSoundCount; ++i) {
    sounds_[i].clear();
    made_[i] = false;
  }
}

// The one place an effect is made (a second would be a second copy of the
// synthesiser in the browser's download).
bool Mixer::Make(int index) {
  if (made_[index]) return false;
  sounds_[index] = Synthesize(static_cast<Sound>(index), sampleRate_);
  made_[index] = true;
  return true;
}

bool Mixer::SynthesizeNext() {
  for (int i = 0; i < kSoundCount; ++i)
    if (Make(i)) return true;
  return false;
}

void Mixer::Start(Sound s) {
  const int index = static_cast<int>(s);
  if (muted_ || index < 0 || index >= kSoundCount) return;
  Make(index);
  if (sounds_[index].empty()) return;
  Voice* slot = &voices_[0];
  for (Voice& v : voices_) {
    if (!v.samples) {
      slot = &v;
      break;
    }
    if (v.serial < slot->serial) slot = &v;
  }
  *slot = Voice{&sounds_[index], 0, ++serial_};
}

void Mixer::StopAll() {
  for (Voice& v : voices_) v = Voice{};
}

int Mixer::voices() const {
  int n = 0;
  for (const Voice& v : voices_) n += v.samples != nullptr;
  return n;
}

void Mixer::Mix(int16_t* out, int frames, int channels) {
  for (int f = 0; f < frames; ++f) {
    int32_t sum = 0;
    for (Voice& v : voices_) {
      if (!v.samples) continue;
      sum += (*v.samples)[v.pos];
      if (++v.pos >= v.samples->size()) v = Voice{};
    }
    if (muted_) sum = 0;
    const auto sample = static_cast<int16_t>(std::clamp<int32_t>(sum, -32768, 32767));
    for (int c = 0; c < channels; ++c) *out++ = sample;
  }
}

// --- Audio: the device, natively (the browser's is in view/AudioWeb.cpp) ----------

#ifndef __EMSCRIPTEN__

Audio::~Audio() { Close(); }

bool Audio::Open(std::string* error) {
  if (open()) return true;
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (error) *error = std::string("SDL audio: ") + SDL_GetError();
      return false;
    }
    ownsSubsystem_ = true;
  }
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;  // about 21 ms: late enough to be safe, soon enough to feel immediate
  want.callback = &Audio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // The format stays ours (SDL converts if it must); rate and channels are the device's.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                             SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0) {
    if (error) *error = std::string("audio device: ") + SDL_GetError();
    if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ownsSubsystem_ = false;
    return false;
  }
  // The device does not run yet, so nothing reads the mixer while it is filled.
  // Every effect is made now: SDL's thread must not wait on one being made.
  mixer_.Prepare(have.freq);
  while (mixer_.SynthesizeNext()) {
  }
  device_ = id;
  sampleRate_ = have.freq;
  channels_ = have.channels;
  paused_ = false;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void Audio::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // waits for the callback to finish
    device_ = 0;
  }
  mixer_.StopAll();
  sampleRate_ = channels_ = 0;
  paused_ = false;
  if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  ownsSubsystem_ = false;
}

void Audio::Play(Sound s) {
  if (!open() || paused_) return;
  SDL_LockAudioDevice(device_);
  mixer_.Start(s);
  SDL_UnlockAudioDevice(device_);
}

void Audio::SetMuted(bool muted) {
  if (!open()) {
    mixer_.SetMuted(muted);
    return;
  }
  SDL_LockAudioDevice(device_);
  mixer_.SetMuted(muted);
  SDL_UnlockAudioDevice(device_);
}

void Audio::SetPaused(bool paused) {
  if (!open() || paused == paused_) return;
  paused_ = paused;
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  if (paused) {
    SDL_LockAudioDevice(device_);
    mixer_.StopAll();
    SDL_UnlockAudioDevice(device_);
  }
}

int Audio::voicesPlaying() const {
  if (!open()) return 0;
  SDL_LockAudioDevice(device_);
  int n = mixer_.voices();
  SDL_UnlockAudioDevice(device_);
  return n;
}

void Audio::Callback(void* self, uint8_t* stream, int len) {
  auto* audio = static_cast<Audio*>(self);
  const int channels = std::max(1, audio->channels_);
  const int frames = len / static_cast<int>(sizeof(int16_t)) / channels;
  audio->mixer_.Mix(reinterpret_cast<int16_t*>(stream), frames, channels);
}

#endif  // __EMSCRIPTEN__

}  // namespace view
