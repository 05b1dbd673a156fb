// Sound: the synthesised effects, the mixer behind the device, the device
// itself on SDL's dummy driver, the cues read off the game from frame to frame,
// and the player's mute setting with its HUD button in the shipped town.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "app/Session.h"
#include "engine/Button.h"
#include "engine/Label.h"
#include "engine/SceneLoader.h"
#include "game/levels/Level.h"
#include "tests/TestScene.h"
#include "tests/UiScene.h"
#include "view/Audio.h"
#include "view/SoundCues.h"
#include "tests/CaseName.h"

namespace audio_test {

using test::operator<<;

using uitest::json;
using view::Mixer;
using view::Sound;

struct SoundName {
  Sound sound;
  const char* name;
};
const SoundName kSounds[] = {
    {Sound::RopeAttach, "RopeAttach"}, {Sound::Catch, "Catch"},           {Sound::Delivery, "Delivery"},
    {Sound::Purchase, "Purchase"},     {Sound::LevelUp, "LevelUp"},       {Sound::LockedGate, "LockedGate"},
    {Sound::Click, "Click"},
};
static_assert(std::size(kSounds) == view::kSoundCount);

const char* NameOf(Sound s) {
  for (const SoundName& n : kSounds)
    if (n.sound == s) return n.name;
  return "?";
}
std::string Names(const std::vector<Sound>& sounds) {
  std::string out;
  for (Sound s : sounds) out += std::string(out.empty() ? "" : " ") + NameOf(s);
  return "[" + out + "]";
}

constexpr int kFullScale = 32767;

int Peak(const std::vector<int16_t>& v) {
  int p = 0;
  for (int16_t s : v) p = std::max(p, std::abs(static_cast<int>(s)));
  return p;
}

// Sign changes per second over [from, to), zeros skipped.
double CrossingRate(const std::vector<int16_t>& v, size_t from, size_t to, int rate) {
  int crossings = 0, last = 0;
  for (size_t i = from; i < to; ++i) {
    int sign = (v[i] > 0) - (v[i] < 0);
    if (sign != 0 && last != 0 && sign != last) ++crossings;
    if (sign != 0) last = sign;
  }
  return crossings * static_cast<double>(rate) / static_cast<double>(to - from);
}

// --- The effects -------------------------------------------------------------------

// Every effect at the rates a device may give: short, clearly audible, short of
// full scale, starting and ending at rest, and as long in seconds at every rate.
TEST(Synthesize, ShortAudibleUnclippedAndAtRestAtBothEnds) {
  const int kRates[] = {22050, 44100, 48000};
  for (const SoundName& n : kSounds) {
    const size_t at48 = view::Synthesize(n.sound, 48000).size();
    for (int rate : kRates) {
      SCOPED_TRACE(std::string(n.name) + " at " + std::to_string(rate));
      const std::vector<int16_t> v = view::Synthesize(n.sound, rate);
      ASSERT_GT(v.size(), static_cast<size_t>(rate / 100));  // over 10 ms
      EXPECT_LT(v.size(), static_cast<size_t>(rate));        // under a second
      EXPECT_NEAR(static_cast<double>(v.size()), at48 * rate / 48000.0, 2.0);
      EXPECT_GT(Peak(v), kFullScale / 4);
      EXPECT_LT(Peak(v), kFullScale * 9 / 10);
      for (size_t i : {size_t{0}, size_t{1}, v.size() - 2, v.size() - 1})
        EXPECT_LE(std::abs(v[i]), kFullScale / 100) << "sample " << i << " of " << v.size();
    }
  }
}

TEST(Synthesize, NoRateNoSound) {
  EXPECT_TRUE(view::Synthesize(Sound::Catch, 0).empty());
  EXPECT_TRUE(view::Synthesize(Sound::Catch, -44100).empty());
}

// No two effects are near-copies: over their common start they barely correlate.
TEST(Synthesize, EveryEffectSoundsDifferent) {
  std::vector<std::vector<int16_t>> all;
  for (const SoundName& n : kSounds) all.push_back(view::Synthesize(n.sound, 48000));
  for (size_t a = 0; a < all.size(); ++a)
    for (size_t b = a + 1; b < all.size(); ++b) {
      const size_t len = std::min(all[a].size(), all[b].size());
      double ab = 0, aa = 0, bb = 0;
      for (size_t i = 0; i < len; ++i) {
        ab += double(all[a][i]) * all[b][i];
        aa += double(all[a][i]) * all[a][i];
        bb += double(all[b][i]) * all[b][i];
      }
      EXPECT_LT(std::fabs(ab) / std::sqrt(aa * bb), 0.5) << kSounds[a].name << " vs " << kSounds[b].name;
    }
}

// The blip rises, the gate's buzz sits far below everything else, the tick is the shortest.
TEST(Synthesize, CharacterOfTheEffects) {
  const int rate = 48000;
  const std::vector<int16_t> blip = view::Synthesize(Sound::RopeAttach, rate);
  const size_t third = blip.size() / 3;
  EXPECT_GT(CrossingRate(blip, 2 * third, blip.size(), rate), 1.6 * CrossingRate(blip, 0, third, rate));

  const std::vector<int16_t> buzz = view::Synthesize(Sound::LockedGate, rate);
  const double buzzRate = CrossingRate(buzz, 0, buzz.size(), rate);
  EXPECT_LT(buzzRate, 300.0);
  const size_t tick = view::Synthesize(Sound::Click, rate).size();
  EXPECT_LT(tick, static_cast<size_t>(rate / 20));
  for (const SoundName& n : kSounds) {
    if (n.sound == Sound::LockedGate || n.sound == Sound::Click) continue;
    const std::vector<int16_t> v = view::Synthesize(n.sound, rate);
    EXPECT_GT(CrossingRate(v, 0, v.size(), rate), 2 * buzzRate) << n.name;
    EXPECT_GT(v.size(), 3 * tick) << n.name;
  }
}

// --- The mixer -------------------------------------------------------------------

class MixerTest : public ::testing::Test {
 protected:
  static constexpr int kRate = 48000;
  void SetUp() override { mixer.Prepare(kRate); }
  // `frames` frames, in uneven blocks as a device asks for them.
  std::vector<int16_t> Render(size_t frames, int channels = 1) {
    std::vector<int16_t> out(frames * channels, 12345);
    for (size_t done = 0; done < frames;) {
      const size_t block = std::min<size_t>(777, frames - done);
      mixer.Mix(out.data() + done * channels, static_cast<int>(block), channels);
      done += block;
    }
    return out;
  }
  // The clamped sum of the effects, each from its start, padded with silence.
  static std::vector<int16_t> Sum(const std::vector<Sound>& sounds, size_t frames) {
    std::vector<int32_t> acc(frames, 0);
    for (Sound s : sounds) {
      const std::vector<int16_t> v = view::Synthesize(s, kRate);
      for (size_t i = 0; i < std::min(frames, v.size()); ++i) acc[i] += v[i];
    }
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
    return out;
  }
  static size_t Length(Sound s) { return view::Synthesize(s, kRate).size(); }

  Mixer mixer;
};

// One effect reaches every channel sample for sample, then silence, and its voice ends.
TEST_F(MixerTest, OneEffectOnEveryChannelThenSilence) {
  const size_t len = Length(Sound::Catch);
  mixer.Start(Sound::Catch);
  EXPECT_EQ(mixer.voices(), 1);
  const std::vector<int16_t> out = Render(len + 1000, 2);
  const std::vector<int16_t> want = Sum({Sound::Catch}, len + 1000);
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(out[2 * i], want[i]) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], want[i]) << "frame " << i;
  }
  EXPECT_EQ(mixer.voices(), 0);
}

// Overlapping effects add up; where they pass full scale the mix saturates
// instead of wrapping round to the other sign.
TEST_F(MixerTest, OverlapsAddAndSaturate) {
  const std::vector<std::vector<Sound>> cases = {
      {Sound::Catch, Sound::Purchase},
      {Sound::LevelUp, Sound::LevelUp, Sound::LevelUp, Sound::LevelUp},
  };
  for (const std::vector<Sound>& sounds : cases) {
    SCOPED_TRACE(Names(sounds));
    mixer.StopAll();
    for (Sound s : sounds) mixer.Start(s);
    const size_t frames = Length(sounds.back()) + 10;
    EXPECT_EQ(Render(frames), Sum(sounds, frames));
  }
  EXPECT_GE(Peak(Sum({Sound::LevelUp, Sound::LevelUp, Sound::LevelUp, Sound::LevelUp}, Length(Sound::LevelUp))),
            kFullScale);  // the second case did reach the limit
}

// With every voice busy a new effect takes the place of the one started
// longest ago, not of the first slot's.
TEST_F(MixerTest, AFullMixerDropsTheOldest) {
  for (Sound s : {Sound::LevelUp, Sound::Delivery, Sound::Catch, Sound::Purchase}) mixer.Start(s);
  mixer.Start(Sound::RopeAttach);  // LevelUp gives way
  mixer.Start(Sound::LockedGate);  // then Delivery, not RopeAttach
  EXPECT_EQ(mixer.voices(), Mixer::kMaxVoices);
  const size_t frames = Length(Sound::LevelUp);
  EXPECT_EQ(Render(frames), Sum({Sound::Catch, Sound::Purchase, Sound::RopeAttach, Sound::LockedGate}, frames));
}

// Muted, the mix is silent but the voices run on, so unmuting mid-effect picks
// it up where it would be; nothing new starts while muted.
TEST_F(MixerTest, MutingSilencesWithoutStopping) {
  const size_t len = Length(Sound::LevelUp);
  const std::vector<int16_t> whole = Sum({Sound::LevelUp}, len);
  mixer.Start(Sound::LevelUp);
  mixer.SetMuted(true);
  const std::vector<int16_t> quiet = Render(len / 2);
  EXPECT_EQ(Peak(quiet), 0);
  mixer.Start(Sound::Catch);
  EXPECT_EQ(mixer.voices(), 1);
  mixer.SetMuted(false);
  const std::vector<int16_t> rest = Render(len - len / 2);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + static_cast<std::ptrdiff_t>(len / 2)));
  EXPECT_EQ(mixer.voices(), 0);
}

// An effect sounds the same whether it was made ahead, one at a time, or only
// when first started; a new rate drops what was made at the old one.
TEST_F(MixerTest, EffectsMadeAheadOrWhenFirstStartedAreTheSame) {
  Mixer ahead;
  ahead.Prepare(kRate);
  int made = 0;
  while (ahead.SynthesizeNext()) ++made;
  EXPECT_EQ(made, view::kSoundCount);
  EXPECT_FALSE(ahead.SynthesizeNext());
  for (int i = 0; i < view::kSoundCount; ++i) {
    const Sound s = static_cast<Sound>(i);
    SCOPED_TRACE(Names({s}));
    const size_t frames = Length(s) + 10;
    std::vector<int16_t> a(frames, 1), b(frames, 2);
    ahead.Start(s);
    ahead.Mix(a.data(), static_cast<int>(frames), 1);
    mixer.Start(s);  // never made before this
    mixer.Mix(b.data(), static_cast<int>(frames), 1);
    EXPECT_EQ(a, Sum({s}, frames));
    EXPECT_EQ(b, a);
  }
  constexpr int kOtherRate = 22050;
  mixer.Prepare(kOtherRate);
  mixer.Start(Sound::LevelUp);
  const size_t frames = view::Synthesize(Sound::LevelUp, kOtherRate).size();
  std::vector<int16_t> out(frames + 1, 3);
  mixer.Mix(out.data(), static_cast<int>(out.size()), 1);
  std::vector<int16_t> want = view::Synthesize(Sound::LevelUp, kOtherRate);
  want.push_back(0);
  EXPECT_NE(frames, static_cast<size_t>(Length(Sound::LevelUp)));
  EXPECT_EQ(out, want);
}

// --- The device, on SDL's dummy driver -------------------------------------------

TEST(AudioDevice, DummyDriverOpensPlaysPausesAndCloses) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  view::Audio audio;
  std::string error;
  ASSERT_TRUE(audio.Open(&error)) << error;
  EXPECT_TRUE(audio.open());
  EXPECT_GT(audio.sampleRate(), 0);
  EXPECT_GE(audio.channels(), 1);
  EXPECT_TRUE(audio.Open(&error));  // already open: nothing happens

  for (const SoundName& n : kSounds) audio.Play(n.sound);
  EXPECT_LE(audio.voicesPlaying(), Mixer::kMaxVoices);
  audio.SetMuted(true);
  audio.Play(Sound::Catch);
  audio.SetMuted(false);

  audio.SetPaused(true);
  EXPECT_EQ(audio.voicesPlaying(), 0);  // what played is dropped...
  audio.Play(Sound::LevelUp);
  EXPECT_EQ(audio.voicesPlaying(), 0);  // ...and nothing queues up in the background
  audio.SetPaused(false);
  audio.Play(Sound::LevelUp);

  audio.Close();
  EXPECT_FALSE(audio.open());
  EXPECT_EQ(audio.voicesPlaying(), 0);
  audio.Play(Sound::Click);
  audio.SetPaused(true);
  ASSERT_TRUE(audio.Open(&error)) << error;  // and again after a close
}

TEST(AudioDevice, NoDriverFailsWithOneLine) {
  setenv("SDL_AUDIODRIVER", "nonexistent", 1);
  view::Audio audio;
  std::string error;
  EXPECT_FALSE(audio.Open(&error));
  EXPECT_FALSE(audio.open());
  EXPECT_NE(error.find("nonexistent"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // The game goes on silent.
  audio.Play(Sound::Catch);
  audio.SetMuted(true);
  audio.SetPaused(true);
  EXPECT_EQ(audio.voicesPlaying(), 0);
}

// --- Cues read off the game --------------------------------------------------------

struct Recorder : view::CueSink {
  std::vector<Sound> played;
  std::vector<bool> mutes;
  void Play(Sound s) override { played.push_back(s); }
  void SetMuted(bool m) override { mutes.push_back(m); }
};

// The game's screens and gates, each gate with its level notice; every frame is
// observed as the window would.
class CueScene : public uitest::UiScene {
 public:
  CueScene() {
    json notices = json::array();
    json& gates = Object("Gates")["children"];
    for (size_t i = 0; i < gates.size(); ++i) {
      std::string name = "N" + std::to_string(i + 1);
      gates[i]["components"][0]["levelRequired"] = "Notices/" + name;
      json notice = uitest::Obj(name, json::array({json{{"type", "Image"}}}));
      notice["active"] = false;
      notices.push_back(notice);
    }
    doc["objects"].push_back(uitest::Obj("Notices", json::array(), notices));
  }

  void Frame() {
    Steps(1);
    cues.Observe(*scene, sink);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  template <class Pred>
  bool FramesUntil(Pred done, int limit) {
    for (int i = 0; i < limit; ++i) {
      Frame();
      if (done()) return true;
    }
    return false;
  }
  game::Level* Gate(int i) { return Get<game::Level>("Gates/G" + std::to_string(i + 1)); }
  void Bump(int gate) { Gate(gate)->CheckLevel(death->GetLevel()); }

  view::SoundCues cues;
  Recorder sink;
};

struct CueCase {
  const char* name;
  std::function<void(CueScene&)> setup;  // before the scene loads
  std::function<void(CueScene&)> act;    // after two quiet frames
  std::vector<Sound> cues;               // everything played from then on, in order
};

// A human waits out of reach until the act brings it near.
const engine::Vec3 kFar{30, 0, 0};
const engine::Vec3 kNear{2, 0, 0};
const auto kNothing = [](CueScene&) {};
bool CatchNear(CueScene& s) {
  s.Place("H", kNear);
  return s.FramesUntil([&] { return s.Human("H")->isCatched; }, 100);
}

const CueCase kCueCases[] = {
    {"Idle", [](CueScene& s) { s.AddHuman("H", kFar); }, [](CueScene& s) { s.Frames(60); }, {}},
    {"RopeThenCatch", [](CueScene& s) { s.AddHuman("H", kFar, {{"catchTimer", 0.2}}); },
     [](CueScene& s) { EXPECT_TRUE(CatchNear(s)); }, {Sound::RopeAttach, Sound::Catch}},
    {"CatchThatLevelsUp",
     [](CueScene& s) {
       s.prefs.SetFloat("Experience", 145);  // the first gate asks 150
       s.AddHuman("H", kFar, {{"catchTimer", 0.2}, {"experience", 10}});
     },
     [](CueScene& s) {
       EXPECT_TRUE(CatchNear(s));
       EXPECT_EQ(s.death->GetLevel(), 1);
     },
     {Sound::RopeAttach, Sound::Catch, Sound::LevelUp}},
    {"CatchThenDeliver", [](CueScene& s) { s.AddHuman("H", kFar, {{"catchTimer", 0.2}, {"soul", 3}}); },
     [](CueScene& s) {
       EXPECT_TRUE(CatchNear(s));
       s.Place("Reaper", uitest::kHouse);
     },
     {Sound::RopeAttach, Sound::Catch, Sound::Delivery}},
    {"EmptyHandedVisitToTheHouse", kNothing,
     [](CueScene& s) {
       s.Place("Reaper", uitest::kHouse);
       s.Frames(3);
       EXPECT_EQ(s.death->deliveryCount(), 1);  // the visit did count as one
     },
     {}},
    {"Purchase", [](CueScene& s) { s.prefs.SetFloat("Currency", 20); },
     [](CueScene& s) {
       EXPECT_TRUE(s.OpenMenu());
       EXPECT_TRUE(s.Buy(uitest::kCapacity)->Click());
     },
     {Sound::Purchase}},
    {"LockedGate", kNothing, [](CueScene& s) { s.Bump(0); }, {Sound::LockedGate}},
    // A bump while the notice is up shows nothing new; one after it hid does.
    {"LockedGateAgain", kNothing,
     [](CueScene& s) {
       s.Bump(0);
       s.Frame();
       s.Bump(0);
       s.Frames(static_cast<int>(game::Level::kNoticeSeconds / 0.02f) + 10);
       EXPECT_FALSE(s.Find("Notices/N1")->activeSelf());
       s.Bump(0);
     },
     {Sound::LockedGate, Sound::LockedGate}},
    {"TwoGatesInOneFrame", kNothing,
     [](CueScene& s) {
       s.Bump(1);
       s.Bump(2);
     },
     {Sound::LockedGate}},
};

void PrintTo(const CueCase& c, std::ostream* os) { *os << c.name; }

class Cues : public ::testing::TestWithParam<CueCase> {};

TEST_P(Cues, PlayedForWhatChanged) {
  const CueCase& c = GetParam();
  CueScene s;
  c.setup(s);
  ASSERT_TRUE(s.Build());
  s.Frames(2);
  ASSERT_EQ(Names(s.sink.played), "[]") << "the quiet start";
  c.act(s);
  s.Frames(10);
  EXPECT_EQ(Names(s.sink.played), Names(c.cues));
}

INSTANTIATE_TEST_SUITE_P(Table, Cues, ::testing::ValuesIn(kCueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the saved state, the first look at a scene plays nothing, and
// neither does the first look at another scene after it.
TEST(CuesStart, TheFirstLookAtAScenePlaysNothing) {
  CueScene fresh;
  ASSERT_TRUE(fresh.Build());
  fresh.Frames(2);

  CueScene saved;
  saved.prefs.SetInt("CharLevel", 3);
  saved.prefs.SetInt("CapacityUpg", 3);
  saved.Object("Notices")["children"][0]["active"] = true;
  saved.AddHuman("H", kNear, {{"catchTimer", 0.06}});
  ASSERT_TRUE(saved.Build());
  ASSERT_TRUE(saved.StepUntil([&] { return !saved.death->catchablesInGame.empty(); }, 30));
  saved.Frame();
  ASSERT_TRUE(saved.Find("Notices/N1")->activeSelf());
  EXPECT_EQ(Names(saved.sink.played), "[]");

  fresh.cues.Observe(*saved.scene, fresh.sink);
  EXPECT_EQ(Names(fresh.sink.played), "[]");
  // From there on the other scene is compared with itself.
  saved.death->LevelUp();
  fresh.cues.Observe(*saved.scene, fresh.sink);
  EXPECT_EQ(Names(fresh.sink.played), "[LevelUp]");
}

// A scene without gate notices still has its other cues, and cues never touch
// the player's mute switch (the settings do).
TEST(CuesStart, ASceneWithoutGateNoticesStillCues) {
  uitest::UiScene s;
  ASSERT_TRUE(s.Build());
  view::SoundCues cues;
  Recorder sink;
  for (int i = 0; i < 3; ++i) {
    s.Steps(1);
    cues.Observe(*s.scene, sink);
  }
  s.death->LevelUp();
  cues.Observe(*s.scene, sink);
  EXPECT_EQ(Names(sink.played), "[LevelUp]");
  EXPECT_TRUE(sink.mutes.empty());
}

}  // namespace audio_test
