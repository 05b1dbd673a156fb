// Sound: a handful of short effects synthesised in code and mixed on SDL's
// audio thread. A missing output device is not an error worth stopping for:
// the game then runs silent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace view {

enum class Sound { RopeAttach, Catch, Delivery, Purchase, LevelUp, LockedGate, Click };
inline constexpr int kSoundCount = 7;

// Mono 16-bit PCM of one effect at `sampleRate`; short (under 1 s), enveloped so
// it never clicks, peak below full scale. Empty for a rate that is not positive.
std::vector<int16_t> Synthesize(Sound s, int sampleRate);

// Where the game's sound cues go: the device, or a recorder in tests.
class CueSink {
 public:
  virtual ~CueSink() = default;
  virtual void Play(Sound s) = 0;
  virtual void SetMuted(bool muted) = 0;
};

// The voices and their mixing, without a device. Not thread-safe on its own:
// Audio holds the device lock around every call but Mix, which SDL already
// calls with that lock held.
class Mixer {
 public:
  static constexpr int kMaxVoices = 4;

  // Stops all voices and drops the effects made so far: from now on they are
  // synthesised at `sampleRate`, each when first started or by SynthesizeNext.
  void Prepare(int sampleRate);
  // Synthesises one effect not made yet; false when there was none left. A
  // few at a time, between frames, keeps the making of them out of any one frame.
  bool SynthesizeNext();
  // Starts `s` over what is playing; when every voice is busy the oldest gives way.
  // Ignored while muted: a silenced effect is not worth catching up on later.
  void Start(Sound s);
  void StopAll();
  void SetMuted(bool muted) { muted_ = muted; }
  bool muted() const { return muted_; }
  int voices() const;
  // Writes `frames` frames of `channels` interleaved samples (the mono mix on
  // every channel) and moves the voices on. Silence while muted.
  void Mix(int16_t* out, int frames, int channels);

 private:
  struct Voice {
    const std::vector<int16_t>* samples = nullptr;
    size_t pos = 0;
    uint64_t serial = 0;  // start order, to find the oldest
  };
  bool Make(int index);

  std::vector<int16_t> sounds_[kSoundCount];
  bool made_[kSoundCount] = {};
  int sampleRate_ = 0;
  Voice voices_[kMaxVoices];
  uint64_t serial_ = 0;
  bool muted_ = false;
};

class Audio : public CueSink {
 public:
  Audio() = default;
  ~Audio() override;
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Opens the default output device (whatever rate and channel count SDL gives);
  // false with one line in *error when there is none. Initialises SDL's audio
  // part if nothing has yet. Opening an open device does nothing.
  bool Open(std::string* error);
  void Close();
  void Play(Sound s) override;
  // Silence without stopping the device; kept across Close and Open.
  void SetMuted(bool muted) override;
  // The window went to the background: the device stops and what was playing
  // is dropped; effects asked for meanwhile are not kept.
  void SetPaused(bool paused);
  bool open() const { return device_ != 0; }
  int voicesPlaying() const;
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }

 private:
  static void Callback(void* self, uint8_t* stream, int len);

  Mixer mixer_;
  uint32_t device_ = 0;
  int sampleRate_ = 0;
  int channels_ = 0;
  bool paused_ = false;
  bool ownsSubsystem_ = false;
};

}  // namespace view
