// The view's own side of the game, without drawing: the player's settings and
// their store, the first-time hints, the moments that pay off, the upgrade
// menu's values and the vibration patterns.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/PlayerView.h"
#include "app/Session.h"
#include "engine/Button.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "game/camera/HomeNavigator.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/UpgradesSO.h"
#include "game/humans/EnemyController.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Death.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeMenuInfo.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"
#include "view/Audio.h"
#include "view/Haptics.h"
#include "view/Hints.h"
#include "view/Moments.h"
#include "view/PlayerSettings.h"

namespace player_view_test {

using view::PlayerSettings;

// ---- settings and their store ------------------------------------------------------

struct Stored {
  const char* key;
  int value;
  // Makes Put store the number as a float with a half added, so 0 goes in as 0.5. The key then
  // exists but holds something that cannot be read as a switch.
  bool asFloat = false;
};

// One row of the load table: what the two stores hold before Load, then what the settings, the
// store and the list of problems must show after it.
struct LoadCase {
  const char* name;
  std::vector<Stored> settings;  // in the settings store before loading
  std::vector<Stored> progress;  // in the progress store
  bool sound, vibration;
  int joystick;       // -1: unset
  int storedSound;    // the settings store's "Sound" afterwards; -1: missing
  size_t problems;
  // Looked for inside the first problem's text, and only when the row expects a problem, so rows
  // without one leave it empty.
  const char* problemMentions;
};

// The old key has the opposite sense: "Muted" 1 turns sound off and is carried over as "Sound" 0.
// A value other than 0 or 1 leaves its switch at the default, which is on, and reports one
// problem. It is neither repaired nor carried over: "Sound" stays 7 in BadValue, and stays missing
// in BadOldMute.
const LoadCase kLoads[] = {
    {"Fresh", {}, {}, true, true, -1, -1, 0, ""},
    {"OldMuteCarriedOver", {}, {{"Muted", 1}}, false, true, -1, 0, 0, ""},
    {"OldSoundOnCarriedOver", {}, {{"Muted", 0}}, true, true, -1, 1, 0, ""},
    {"OwnStoreWinsOverTheOld", {{"Sound", 1}}, {{"Muted", 1}}, true, true, -1, 1, 0, ""},
    {"AllStored", {{"Sound", 0}, {"Vibration", 0}, {"Joystick", 0}}, {}, false, false, 0, 0, 0, ""},
    {"KeysChosen", {{"Joystick", 1}}, {}, true, true, 1, -1, 0, ""},
    {"BadValue", {{"Sound", 7}}, {}, true, true, -1, 7, 1, "\"Sound\" holds 7"},
    {"FloatWhereASwitchBelongs", {{"Vibration", 0, true}}, {}, true, true, -1, -1, 1, "\"Vibration\" holds a non"},
    {"BadOldMute", {}, {{"Muted", 3}}, true, true, -1, -1, 1, "\"Muted\" holds 3"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the struct's raw bytes. It has to stay in the same namespace as LoadCase.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

void Put(engine::Prefs& p, const std::vector<Stored>& values) {
  for (const Stored& s : values) {
    if (s.asFloat)
      p.SetFloat(s.key, static_cast<float>(s.value) + 0.5f);
    else
      p.SetInt(s.key, s.value);
  }
}

TEST_P(SettingsLoad, ReadsItsOwnStoreAndTheOldMuteOnce) {
  const LoadCase& c = GetParam();
  engine::MemoryPrefs store, progress;
  Put(store, c.settings);
  Put(progress, c.progress);
  PlayerSettings s;
  std::vector<std::string> problems;
  s.Load(store, &progress, &problems);
  EXPECT_EQ(s.sound(), c.sound);
  EXPECT_EQ(s.vibration(), c.vibration);
  EXPECT_EQ(s.joystick().has_value(), c.joystick >= 0);
  // The check before this does not stop the test when it fails, so the optional is tested again
  // here before it is dereferenced.
  if (c.joystick >= 0 && s.joystick()) {
    EXPECT_EQ(*s.joystick(), c.joystick == 1);
  }
  // A missing key counts as -1, matching the table. The fallback of -2 appears in no row, so a key
  // that is present but gives the fallback cannot pass for a missing one.
  EXPECT_EQ(store.HasKey("Sound") ? store.GetInt("Sound", -2) : -1, c.storedSound);
  // This has to be an ASSERT: problems[0] is read next and would be out of range on an empty list.
  ASSERT_EQ(problems.size(), c.problems);
  if (c.problems) {
    EXPECT_NE(problems[0].find(c.problemMentions), std::string::npos) << problems[0];
  }
  // The progress store is only read: nothing of the settings goes there.
  EXPECT_FALSE(progress.HasKey("Sound"));
  EXPECT_FALSE(progress.HasKey("Vibration"));
}

// The row names become part of the test names, so each must be unique in its table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Table, SettingsLoad, ::testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.name); });

// The old switch is read once: once carried over, changing it changes nothing.
TEST(PlayerSettingsStore, TheOldMuteIsReadOnlyOnce) {
  // Two PlayerSettings on the same stores stand for two starts of the game. The first Load writes
  // "Sound" 0 into the settings store; the second finds that key and so ignores "Muted", which by
  // then says the opposite.
  engine::MemoryPrefs store, progress;
  progress.SetInt("Muted", 1);
  PlayerSettings first;
  first.Load(store, &progress, nullptr);
  EXPECT_FALSE(first.sound());
  progress.SetInt("Muted", 0);
  PlayerSettings second;
  second.Load(store, &progress, nullptr);
  EXPECT_FALSE(second.sound());
}

// Every change is stored at once and comes back with the next game.
TEST(PlayerSettingsStore, ChangesAndSeenHintsSurviveARestart) {
  engine::MemoryPrefs store;
  PlayerSettings s;
  s.Load(store, nullptr, nullptr);
  s.SetSound(false);
  s.SetVibration(false);
  // The joystick choice has three states: unset, off and on. Storing false must come back as a
  // value that is set to false, not as unset, which is why has_value is checked before the value.
  s.SetJoystick(false);
  s.MarkSeen(PlayerSettings::Hint::Home);
  PlayerSettings again;
  again.Load(store, nullptr, nullptr);
  EXPECT_FALSE(again.sound());
  EXPECT_FALSE(again.vibration());
  ASSERT_TRUE(again.joystick().has_value());
  EXPECT_FALSE(*again.joystick());
  EXPECT_TRUE(again.Seen(PlayerSettings::Hint::Home));
  EXPECT_FALSE(again.Seen(PlayerSettings::Hint::Drag));
  EXPECT_FALSE(again.Seen(PlayerSettings::Hint::Upgrade));
}

// The settings file goes in the progress file's directory under a fixed name, whatever the
// progress file is called. If the progress already uses that name, "-view" is added so the two
// stores never share a file. A bare file name stays bare, with no directory put before it.
TEST(PlayerSettingsStore, FileBesideTheProgress) {
  const struct {
    const char* progress;
    const char* settings;
  } cases[] = {{"/tmp/x/prefs.db", "/tmp/x/settings.db"},
               {"/tmp/x/game.sqlite", "/tmp/x/settings.db"},
               {"/tmp/x/settings.db", "/tmp/x/settings-view.db"},
               {"prefs.db", "settings.db"}};
  for (const auto& c : cases) EXPECT_EQ(view::SettingsPathBeside(c.progress), c.settings) << c.progress;
}

// ---- the shipped town, observed as the window would ----------------------------------

class PlayedTown : public ::testing::Test {
 protected:
  // Progress is kept in memory and the seed is fixed, so each test starts from the same town. A
  // failed ASSERT here makes GoogleTest skip the test body, so no test runs with a null death_ or
  // player_. The one frame at the end lets the view observe the scene before a test asks for an
  // overlay.
  void SetUp() override {
    options_.memoryPrefs = true;
    options_.seedGiven = true;
    options_.seed = 7;
    options_.adClose = -1.0f;
    std::string error;
    ASSERT_TRUE(session_.Open(options_, &error)) << error;
    death_ = scene().FindComponent<game::Death>();
    ASSERT_NE(death_, nullptr);
    player_ = std::make_unique<app::PlayerView>(session_, options_);
    player_->Open(silent_);
    Frame(false);
  }
  engine::Scene& scene() { return session_.scene(); }
  // Steps the game by a sixtieth of a second, then lets the view look at the result, so an overlay
  // read afterwards reflects that step. Passing false for hints stands for the game playing
  // itself.
  void Frame(bool steered, bool hints = true) {
    session_.Frame(1.0f / 60.0f);
    player_->Observe(steered, hints);
  }
  void Frames(int n, bool steered = false) {
    for (int i = 0; i < n; ++i) Frame(steered);
  }
  // Fills a new overlay on each call, so nothing is left over from an earlier one. Within this
  // class the method's name hides the type's, so the type has to be written as view::Overlay.
  view::Overlay Overlay() const {
    view::Overlay o;
    player_->Fill(&o);
    return o;
  }
  game::InGameView* Hud() { return game::ViewController::instance->GetView<game::InGameView>(); }
  // Moves the reaper straight to the soul house and back to the origin, with four frames at each
  // place for the game to react. Souls must already be loaded for this to deliver anything.
  void Deliver() {
    death_->transform().SetPosition(game::LevelManager::instance->GetSoulHouse()->position());
    Frames(4);
    death_->transform().SetPosition({0, 0, 0});
    Frames(4);
  }

  app::Options options_;
  app::Session session_;
  view::Audio silent_;
  // Declared after the options, session and audio it is set up with, so it is destroyed before
  // them. Keep that order.
  std::unique_ptr<app::PlayerView> player_;
  // Owned by the scene, not by the fixture; valid as long as session_ is.
  game::Death* death_ = nullptr;
};

TEST_F(PlayedTown, TheDragHintShowsUntilThePlayerSteers) {
  EXPECT_TRUE(Overlay().dragHint);
  Frames(30);
  EXPECT_TRUE(Overlay().dragHint) << "time alone does not end it";
  Frame(true);
  EXPECT_FALSE(Overlay().dragHint);
  EXPECT_TRUE(player_->settings().Seen(PlayerSettings::Hint::Drag));
}

TEST_F(PlayedTown, NoHintWhileTheGamePlaysItself) {
  // Steering with hints off must neither show the hint nor use it up, so the hint is back on the
  // next ordinary frame.
  Frame(true, false);
  EXPECT_FALSE(Overlay().dragHint);
  EXPECT_FALSE(player_->settings().Seen(PlayerSettings::Hint::Drag)) << "the bot steering is not the player";
  Frame(false);
  EXPECT_TRUE(Overlay().dragHint);
}

TEST_F(PlayedTown, AFullLoadPointsHomeUntilDelivered) {
  Frame(true);
  EXPECT_EQ(Overlay().pulseWorld, nullptr);
  // The full load is set by hand instead of being caught, so the test does not depend on how the
  // humans move.
  death_->currentCapacity = death_->GetMaxCapacity();
  death_->soulCounter = death_->GetMaxCapacity();
  Frame(true);
  view::Overlay o = Overlay();
  auto* pointer = scene().FindComponent<game::HomeNavigator>();
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(o.pulseWorld, pointer->gameObject());
  EXPECT_EQ(o.pulseWorldText, "SOUL HOUSE");
  // Still pointing after the load is no longer full, until the souls are home.
  death_->currentCapacity = 1;
  Frame(true);
  EXPECT_NE(Overlay().pulseWorld, nullptr);
  Deliver();
  EXPECT_EQ(Overlay().pulseWorld, nullptr);
  EXPECT_TRUE(player_->settings().Seen(PlayerSettings::Hint::Home));
  // Once per player: a second full load says nothing.
  death_->currentCapacity = death_->GetMaxCapacity();
  Frame(true);
  EXPECT_EQ(Overlay().pulseWorld, nullptr);
}

TEST_F(PlayedTown, AnAffordableUpgradePulsesTheButtonUntilTheMenuOpens) {
  Frame(true);
  EXPECT_EQ(Overlay().pulseButton, nullptr) << "nothing is affordable with no currency";
  scene().FindComponent<game::CurrencyManager>()->AddCurrency(100);
  Frame(true);
  EXPECT_EQ(Overlay().pulseButton, Hud()->upgradeButtonControl());
  ASSERT_TRUE(Hud()->upgradeButtonControl()->Click());
  Frame(true);
  EXPECT_EQ(Overlay().pulseButton, nullptr);
  EXPECT_TRUE(player_->settings().Seen(PlayerSettings::Hint::Upgrade));
}

TEST_F(PlayedTown, ALevelUpShowsItsBannerForFourSecondsAndPointsToTheNewArea) {
  Frame(true);
  death_->LevelUp();
  Frame(true);
  view::Overlay o = Overlay();
  EXPECT_EQ(o.bannerLevel, 1);
  ASSERT_TRUE(o.newArea);
  game::Level* gate = game::LevelManager::instance->levels[0];
  EXPECT_NEAR(engine::Distance(o.newAreaAt, gate->transform().position()), 0.0f, 1e-4f);
  // Runs the banner's whole time at 60 frames a second plus five spare frames, so rounding cannot
  // leave it up: four seconds make 245 frames.
  Frames(static_cast<int>(view::Moments::kBannerSeconds * 60) + 5, true);
  EXPECT_EQ(Overlay().bannerLevel, 0);
  EXPECT_TRUE(Overlay().newArea) << "the pointer stays until the reaper is through";
  // Through the gate and beyond it.
  const engine::Vec3 beyond = gate->transform().position() + gate->transform().rotation() * engine::Vec3{0, 0, 3};
  death_->transform().SetPosition(beyond);
  Frames(2, true);
  EXPECT_FALSE(Overlay().newArea);
}

TEST_F(PlayedTown, NumbersRiseAtACatchAndADelivery) {
  Frame(true);
  // Standing by a human, the reaper ropes and catches it.
  for (int i = 0; i < 1200 && death_->soulsCaught() == 0.0f; ++i) {
    // Puts the reaper beside a human again every 120 frames, or two seconds, since the two may
    // drift apart. The loop gives up after 1200 frames, which allows ten tries; with no human
    // found it simply runs on.
    if (i % 120 == 0)
      if (auto* human = scene().FindComponent<game::EnemyController>())
        death_->transform().SetPosition(human->transform().position() + engine::Vec3{1, 0, 0});
    Frame(true);
  }
  ASSERT_GT(death_->soulsCaught(), 0.0f);
  view::Overlay o = Overlay();
  ASSERT_FALSE(o.numbers.empty());
  EXPECT_EQ(o.numbers.back().text[0], '+');
  EXPECT_FALSE(o.numbers.back().onScreen);
  // They are gone after their time.
  Frames(static_cast<int>(view::Moments::kNumberSeconds * 60) + 2, true);
  // Read before the delivery, which takes the souls away. The number shows whole souls, hence the
  // cast: a load of 3 must appear as "+3".
  const float carried = death_->GetSoul();
  ASSERT_GT(carried, 0.0f);
  Deliver();
  bool delivery = false;
  // Other numbers may be up at the same moment, so the whole list is searched rather than just the
  // last entry.
  for (const view::FloatingNumber& n : Overlay().numbers) delivery = delivery || n.text == "+" + std::to_string(static_cast<int>(carried));
  EXPECT_TRUE(delivery);
}

// A rewarded ad that pays says so: a number rises into the balance.
TEST_F(PlayedTown, TheRewardRisesIntoTheBalance) {
  Frame(true);
  engine::Button* free = scene().Find("UI/Screens/HUD/RewardedButton")->GetComponent<engine::Button>();
  auto* currency = scene().FindComponent<game::CurrencyManager>();
  services::SimulatedAdClient* ads = session_.ads();
  ASSERT_NE(ads, nullptr);
  const float before = currency->GetCurrency();
  // FREE until an ad has loaded and shows; closed once it may be.
  for (int i = 0; i < 60 * 60 && currency->GetCurrency() == before; ++i) {
    if (!ads->showing().active && free->CanBePressed()) free->Click();
    if (ads->showing().active && ads->CountdownLeft() <= 0.0f) ads->Close();
    Frame(true);
  }
  ASSERT_GT(currency->GetCurrency(), before) << "the reward is paid";
  Frame(true);
  bool rose = false;
  for (const view::FloatingNumber& n : Overlay().numbers) rose = rose || (n.onScreen && n.text[0] == '+');
  EXPECT_TRUE(rose);
}

TEST_F(PlayedTown, TheBalanceCountsUpAndASpendShowsAtOnce) {
  auto* currency = scene().FindComponent<game::CurrencyManager>();
  currency->AddCurrency(500);
  Frame(true);
  std::vector<std::string> shown;
  for (int i = 0; i < 60; ++i) {
    Frame(true);
    shown.push_back(Overlay().countText);
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_FALSE(shown.front().empty()) << "counting, not yet at the balance";
  EXPECT_LT(std::stoi(shown.front()), 500);
  EXPECT_TRUE(shown.back().empty()) << "done: the label's own text shows";
  // An empty text means the count has finished, and std::stoi throws on an empty string, so only
  // neighbouring pairs that both hold a number are compared. Equal neighbours are fine, as the
  // shown number need not change each frame.
  for (size_t i = 1; i < shown.size(); ++i)
    if (!shown[i].empty() && !shown[i - 1].empty()) {
      EXPECT_GE(std::stoi(shown[i]), std::stoi(shown[i - 1]));
    }
  currency->SpendCurrency(100);
  Frame(true);
  EXPECT_TRUE(Overlay().countText.empty());
  EXPECT_EQ(Overlay().countLabel, Hud()->soulsLabel());
}

TEST_F(PlayedTown, TheSettingsButtonOpensThePanelAndBackClosesIt) {
  EXPECT_FALSE(player_->panelOpen());
  ASSERT_NE(Hud()->settingsButtonControl(), nullptr);
  ASSERT_TRUE(Hud()->settingsButtonControl()->Click());
  Frame(true);
  EXPECT_TRUE(player_->panelOpen());
  EXPECT_TRUE(Overlay().settingsShown);
  // Back returns true when it closed something and false when nothing was open, as the last check
  // of this test shows.
  EXPECT_TRUE(player_->Back());
  EXPECT_FALSE(player_->panelOpen());
  // With the menu up, back closes the menu as its CLOSE button does.
  ASSERT_TRUE(Hud()->upgradeButtonControl()->Click());
  Frame(true);
  game::View* menu = game::ViewController::instance->GetView<game::UpgradeView>();
  EXPECT_EQ(game::ViewController::instance->current(), menu);
  EXPECT_TRUE(player_->Back());
  EXPECT_EQ(game::ViewController::instance->current(), Hud());
  EXPECT_FALSE(player_->Back()) << "nothing left to close";
}

// ---- the upgrade menu's values ----------------------------------------------------

struct ValueCase {
  const char* name;
  std::vector<float> values;
  // Counted from 1: level 1 stands for the first row of values.
  int level;
  const char* text;
};

// Level 2 of {6, 14, 18} gives the second row and the one after it, "14 -> 18"; level 3 has no
// next row, so only "18" shows. Levels outside the table are held to its ends. INT_MIN is included
// because subtracting 1 from it overflows, so the level has to be limited before it is turned into
// an index.
const ValueCase kValues[] = {
    {"First", {6, 14, 18}, 1, "6 -> 14"},
    {"Middle", {6, 14, 18}, 2, "14 -> 18"},
    {"LastRow", {6, 14, 18}, 3, "18"},
    {"PastTheTable", {6, 14, 18}, 4, "18"},
    {"BelowOne", {6, 14, 18}, 0, "6 -> 14"},
    {"Absurd", {6, 14, 18}, INT_MIN, "6 -> 14"},
    {"Fractions", {5, 5.4f, 5.8f}, 2, "5.4 -> 5.8"},
    {"OneRow", {3}, 1, "3"},
    {"Empty", {}, 1, ""},
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
class MenuValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(MenuValues, CurrentAndNext) {
  const ValueCase& c = GetParam();
  game::UpgradesSO table;
  // Each row gets the same second number, 10, which must not appear in the text: only the values
  // do.
  for (float v : c.values) table.upgrades.push_back({v, 10});
  EXPECT_EQ(game::UpgradeMenuInfo::ValueText(&table, c.level), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, MenuValues, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayedTown, TheMenuShowsTheBalanceAndFollowsAPurchase) {
  scene().FindComponent<game::CurrencyManager>()->AddCurrency(100);
  ASSERT_TRUE(Hud()->upgradeButtonControl()->Click());
  Frame(true);
  auto text = [&](const char* path) { return scene().Find(path)->GetComponent<engine::Label>()->text; };
  EXPECT_EQ(text("UI/Screens/UpgradeMenu/Panel/Balance"), "SOULS 100");
  EXPECT_EQ(text("UI/Screens/UpgradeMenu/Panel/Capacity/Value"), "6 -> 14");
  EXPECT_EQ(text("UI/Screens/UpgradeMenu/Panel/Rope/Value"), "1 -> 2");
  auto* menu = game::ViewController::instance->GetView<game::UpgradeView>();
  ASSERT_TRUE(menu->button(game::UpgradeView::Track::Capacity)->Click());
  Frame(true);
  // The first capacity step costs 20, so 100 becomes 80, and the capacity row moves on from level
  // 1 to level 2.
  EXPECT_EQ(text("UI/Screens/UpgradeMenu/Panel/Balance"), "SOULS 80");
  EXPECT_EQ(text("UI/Screens/UpgradeMenu/Panel/Capacity/Value"), "14 -> 18");
}

// ---- vibration --------------------------------------------------------------------

TEST(Vibration, ACatchTapsADeliveryBuzzesALevelUpBuzzesTwice) {
  // A pattern alternates buzz and pause, so {60, 50, 90} is two buzzes with a pause of 50 between
  // them. An empty pattern means the cue does not vibrate.
  const struct {
    view::Sound cue;
    std::vector<int> pattern;
  } cases[] = {{view::Sound::Catch, {15}},
               {view::Sound::Delivery, {45}},
               {view::Sound::LevelUp, {60, 50, 90}},
               {view::Sound::RopeAttach, {}},
               {view::Sound::Click, {}}};
  view::Haptics h;
  int expected = 0;
  for (const auto& c : cases) {
    int n = -1;
    const int* p = view::Haptics::Pattern(c.cue, &n);
    // A cue without a pattern may give a null pointer. The count is then taken as 0 and the vector
    // comes out empty, whatever n holds.
    EXPECT_EQ(std::vector<int>(p, p + (p ? n : 0)), c.pattern);
    h.Pulse(c.cue);
    // Only cues with a pattern count as pulses, so the total reaches 3 over these five cues and
    // must stay there once vibration is switched off.
    expected += c.pattern.empty() ? 0 : 1;
    EXPECT_EQ(h.pulses(), expected);
  }
  h.SetEnabled(false);
  h.Pulse(view::Sound::Delivery);
  EXPECT_EQ(h.pulses(), expected) << "the setting turns it off";
  EXPECT_FALSE(view::Haptics::Available()) << "no motor outside a browser";
}

}  // namespace player_view_test
