// The shipped town's screens, drawn offscreen at phone and tablet sizes,
// upright and sideways, with and without a notch: every text at least 11 CSS
// pixels, every button at least 44 x 44, all of it inside the safe area, and
// nothing on top of anything else, in each state a new player meets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/PlayerView.h"
#include "app/Session.h"
#include "engine/Button.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "game/economy/CurrencyManager.h"
#include "game/player/Death.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"
#include "tests/GlSuite.h"
#include "view/Audio.h"
#include "view/Renderer.h"
#include "view/Window.h"

namespace layout_test {

using view::Rect;

// True only when the two rectangles cut into each other by more than `slack` on both axes, so
// shared edges and rounding do not count. With slack 0.5, a box ending at x = 100 and one starting
// at 99.6 do not overlap, since 99.6 + 0.5 is not below 100.
bool Overlap(const Rect& a, const Rect& b, float slack) {
  return a.x0 + slack < b.x1 && b.x0 + slack < a.x1 && a.y0 + slack < b.y1 && b.y0 + slack < a.y1;
}
// Here `slack` widens `outer`, so a box may stick out by up to that much on each side. In both
// helpers a larger slack makes the checks more lenient.
bool Inside(const Rect& a, const Rect& outer, float slack) {
  return a.x0 >= outer.x0 - slack && a.y0 >= outer.y0 - slack && a.x1 <= outer.x1 + slack && a.y1 <= outer.y1 + slack;
}
std::string Show(const Rect& r) {
  std::ostringstream o;
  o << "[" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "]";
  return o.str();
}

// Everything wrong with what the renderer laid out last, one line each.
// `cssPx`: drawable pixels per CSS pixel.
std::vector<std::string> Problems(const view::Renderer& r, int w, int h, float cssPx) {
  // Stays empty when the layout passes. Both tests rely on this: one turns each entry into a
  // failure, the other searches the entries for an expected phrase.
  std::vector<std::string> out;
  const Rect& m = r.safeArea();
  // The safe area comes as four margins, not as a rectangle, so the right and bottom ones are
  // subtracted from the screen size. For 390 x 844 with margins 0, 47, 0, 34 this gives [0, 47,
  // 390, 810].
  const Rect safe{m.x0, m.y0, static_cast<float>(w) - m.x1, static_cast<float>(h) - m.y1};
  std::vector<std::pair<std::string, Rect>> buttons;
  // Scene buttons and the view's own buttons go into one list, so that a button of one kind lying
  // on one of the other kind is found too. Scene buttons are named by their path, such as "UI/A".
  for (const auto& [rect, b] : r.buttons()) buttons.push_back({b->gameObject()->Path(), rect});
  for (const auto& [rect, b] : r.viewButtons()) buttons.push_back({view::Renderer::Name(b), rect});
  for (const auto& [name, b] : buttons) {
    // The size limit has no slack, unlike the position checks: at `cssPx` 1 a button 43.9 pixels
    // high is reported.
    if (b.x1 - b.x0 < 44.0f * cssPx || b.y1 - b.y0 < 44.0f * cssPx) out.push_back(name + " is small: " + Show(b));
    if (!Inside(b, safe, 0.5f)) out.push_back(name + " leaves the safe area: " + Show(b));
  }
  // Starting `j` after `i` reports each pair once and never compares a button with itself.
  for (size_t i = 0; i < buttons.size(); ++i)
    for (size_t j = i + 1; j < buttons.size(); ++j)
      if (Overlap(buttons[i].second, buttons[j].second, 0.5f))
        out.push_back(buttons[i].first + " overlaps " + buttons[j].first);
  const auto& texts = r.texts();
  for (size_t i = 0; i < texts.size(); ++i) {
    const view::DrawnText& t = texts[i];
    if (t.px < 11.0f * cssPx) out.push_back("\"" + t.text + "\" is " + std::to_string(t.px / cssPx) + " px high");
    // This and the height check come before the skip below, so they hold for texts in the world as
    // well.
    if (!Inside(t.rect, t.within, 0.5f))
      out.push_back("\"" + t.text + "\" runs past its box: " + Show(t.rect) + " in " + Show(t.within));
    if (t.world) continue;  // widgets in the world move with what they belong to
    if (!Inside(t.rect, safe, 0.5f)) out.push_back("\"" + t.text + "\" leaves the safe area: " + Show(t.rect));
    // `t` is known to be a screen text here, but the later ones are not, so each needs its own
    // `world` test.
    for (size_t j = i + 1; j < texts.size(); ++j)
      if (!texts[j].world && Overlap(t.rect, texts[j].rect, 0.5f))
        out.push_back("\"" + t.text + "\" overlaps \"" + texts[j].text + "\"");
    // A text may only lie on the button it belongs to.
    for (const auto& [name, b] : buttons)
      if (Overlap(t.rect, b, 0.5f) && !Inside(t.rect, b, 0.5f))
        out.push_back("\"" + t.text + "\" overlaps " + name);
  }
  return out;
}

// Each state is used twice in the test below: one switch brings the game into it, a second one
// checks that the drawing shows it. A new state needs a branch in both.
enum class State { Fresh, Steered, Catching, Full, LevelUp, Menu, Settings, Autoplay, Ad };

// One screen to draw. The size is used both to open the window and to draw, and the checks run at
// one drawable pixel per CSS pixel, so `w`, `h` and the margins count as CSS pixels.
struct Case {
  const char* name;
  int w, h;
  Rect safe;  // left, top, right, bottom margins
  State state;
};

const Rect kNone{};
const Rect kNotchUp{0, 47, 0, 34};      // a phone with a notch, upright
const Rect kNotchSide{47, 0, 47, 21};   // the same phone held sideways

// The small phone and the sideways phone go through all nine states; the other sizes take a
// selection. The names become test names, so they must be unique.
const Case kCases[] = {
    {"Small_Fresh", 360, 640, kNone, State::Fresh},
    {"Small_Steered", 360, 640, kNone, State::Steered},
    {"Small_Catching", 360, 640, kNone, State::Catching},
    {"Small_Full", 360, 640, kNone, State::Full},
    {"Small_LevelUp", 360, 640, kNone, State::LevelUp},
    {"Small_Menu", 360, 640, kNone, State::Menu},
    {"Small_Settings", 360, 640, kNone, State::Settings},
    {"Small_Autoplay", 360, 640, kNone, State::Autoplay},
    {"Small_Ad", 360, 640, kNone, State::Ad},
    {"Tall_Fresh", 390, 844, kNotchUp, State::Fresh},
    {"Tall_Full", 390, 844, kNotchUp, State::Full},
    {"Tall_Menu", 390, 844, kNotchUp, State::Menu},
    {"Tall_Settings", 390, 844, kNotchUp, State::Settings},
    {"Sideways_Fresh", 844, 390, kNone, State::Fresh},
    {"Sideways_Steered", 844, 390, kNotchSide, State::Steered},
    {"Sideways_Catching", 844, 390, kNotchSide, State::Catching},
    {"Sideways_Full", 844, 390, kNotchSide, State::Full},
    {"Sideways_LevelUp", 844, 390, kNotchSide, State::LevelUp},
    {"Sideways_Menu", 844, 390, kNotchSide, State::Menu},
    {"Sideways_Settings", 844, 390, kNotchSide, State::Settings},
    {"Sideways_Autoplay", 844, 390, kNone, State::Autoplay},
    {"Sideways_Ad", 844, 390, kNone, State::Ad},
    {"Tablet_Fresh", 768, 1024, kNone, State::Fresh},
    {"Tablet_Menu", 768, 1024, kNone, State::Menu},
    {"TabletSideways_Fresh", 1024, 768, kNone, State::Fresh},
    {"TabletSideways_Menu", 1024, 768, kNone, State::Menu},
    {"TabletSideways_Settings", 1024, 768, kNone, State::Settings},
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Layout : public test::GlSuite, public ::testing::WithParamInterface<Case> {
 protected:
  // This hides the base class's static function of the same name, so the base setup has to be
  // called explicitly. The variable must be set before a test opens its window; the final 1
  // replaces a value already in the environment.
  static void SetUpTestSuite() {
    GlSuite::SetUpTestSuite();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
};

TEST_P(Layout, ReadableAndClear) {
  const Case& c = GetParam();
  view::Window window;
  std::string error;
  ASSERT_TRUE(window.Open(c.w, c.h, true, false, &error)) << error;
  view::TextAtlas font;
  ASSERT_TRUE(font.LoadFile(SOULROPE_FONT, &error)) << error;
  view::Renderer renderer;
  ASSERT_TRUE(renderer.Init(font, &error)) << error;
  renderer.SetSafeArea(c.safe.x0, c.safe.y0, c.safe.x1, c.safe.y1);
  app::Options o;
  o.memoryPrefs = true;
  o.seedGiven = true;
  o.seed = 3;
  o.adClose = -1.0f;
  app::Session session;
  ASSERT_TRUE(session.Open(o, &error)) << error;
  view::Audio silent;  // never opened
  app::PlayerView player(session, o);
  player.Open(silent);
  engine::Scene& scene = session.scene();
  // Advances the game by 1/60 s, then lets the player view observe the result. The second argument
  // of `Observe` is false only in the Autoplay case.
  auto frame = [&](bool steered) {
    session.Frame(1.0f / 60.0f);
    player.Observe(steered, c.state != State::Autoplay);
  };
  // Every state starts with this one unsteered frame; Fresh, Autoplay and Ad add no further ones.
  frame(false);

  game::Death* death = scene.FindComponent<game::Death>();
  game::InGameView* hud = game::ViewController::instance->GetView<game::InGameView>();
  ASSERT_NE(death, nullptr);
  ASSERT_NE(hud, nullptr);
  view::Overlay overlay;
  switch (c.state) {
    case State::Fresh:
    case State::Autoplay:
    case State::Ad:
      break;
    case State::Steered:
      frame(true);
      break;
    case State::Catching:
      // Humans near the start are roped within a few seconds; a bar counts down over each.
      for (int i = 0; i < 1200 && death->catchablesInGame.empty(); ++i) frame(true);
      // The wait above gives up after 1200 frames, 20 s of game time. The assertion after these
      // three extra frames therefore fails both when nobody was roped and when the catch is
      // already over by then.
      for (int i = 0; i < 3; ++i) frame(true);
      ASSERT_FALSE(death->catchablesInGame.empty());
      break;
    case State::Full:
      // The load is set to its maximum and the notice raised directly, which spares the test from
      // catching humans until the reaper is full.
      death->currentCapacity = death->GetMaxCapacity();
      hud->NoCapUI();
      frame(true);
      break;
    case State::LevelUp:
      death->LevelUp();
      frame(true);
      break;
    case State::Menu:
      // The money is added before the click, so it is already credited when the menu opens.
      scene.FindComponent<game::CurrencyManager>()->AddCurrency(60);
      ASSERT_TRUE(hud->upgradeButtonControl()->Click());
      frame(true);
      break;
    case State::Settings:
      ASSERT_NE(hud->settingsButtonControl(), nullptr);
      ASSERT_TRUE(hud->settingsButtonControl()->Click());
      frame(true);
      break;
  }
  player.Fill(&overlay);
  // Both flags are set after `Fill`, so the case has the last word on them: each is true in its
  // own state and false in all others.
  overlay.autoplay = c.state == State::Autoplay;
  overlay.adShown = c.state == State::Ad;
  view::FrameStats stats;
  // `Drew`, `texts`, `buttons` and the problem list all describe the last drawing, so this has to
  // come before the checks.
  renderer.Draw(scene, c.w, c.h, overlay, &stats);

  // The state is what it claims to be.
  switch (c.state) {
    case State::Fresh: EXPECT_TRUE(renderer.Drew("DRAG TO MOVE")); break;
    // The reverse of Fresh: one steered frame must be enough to remove the hint.
    case State::Steered: EXPECT_FALSE(renderer.Drew("DRAG TO MOVE")); break;
    case State::Catching: EXPECT_GT(renderer.barsDrawn(), 0); break;
    case State::Full: EXPECT_TRUE(renderer.Drew("NO CAPACITY! GO TO THE SOUL HOUSE")); break;
    case State::LevelUp: EXPECT_TRUE(renderer.Drew("LEVEL 1")); break;
    case State::Menu: EXPECT_TRUE(renderer.Drew("UPGRADES")); break;
    case State::Settings: EXPECT_TRUE(renderer.Drew("SETTINGS")); EXPECT_TRUE(player.panelOpen()); break;
    case State::Autoplay: EXPECT_TRUE(renderer.Drew("AUTOPLAY - TOUCH TO PLAY")); break;
    case State::Ad: EXPECT_TRUE(renderer.Drew("ADVERTISEMENT")); break;
  }
  // A blank screen would have no layout problems either. At least four texts and one button must
  // be there before an empty problem list means anything.
  EXPECT_GT(renderer.texts().size(), 3u);
  EXPECT_GT(renderer.buttons().size() + renderer.viewButtons().size(), 0u);
  // `ADD_FAILURE` does not stop the test, so one run lists every problem of the screen.
  for (const std::string& p : Problems(renderer, c.w, c.h, 1.0f)) ADD_FAILURE() << p;
}

// The generator takes the suffix from the case, giving names such as
// Sizes/Layout.ReadableAndClear/Small_Fresh.
INSTANTIATE_TEST_SUITE_P(Sizes, Layout, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The checks find each kind of fault in a screen made to have exactly that one.
struct Fault {
  const char* name;
  // One or more JSON objects separated by commas, without the surrounding brackets, which the test
  // adds.
  const char* objects;  // under the canvas, in the scene file's format
  const char* expected;  // in one of the problems; empty: none at all
};

// A button: a rectangle anchored at the centre, with a label.
#define SR_BUTTON(NAME, X, Y, W, H, TEXT, FONT)                                                                 \
  R"({"name": ")" NAME R"(", "components": [{"type": "RectTransform", "anchoredPosition": [)" #X ", " #Y       \
  R"(], "size": [)" #W ", " #H R"(]}, {"type": "Image", "sprite": "button"}, {"type": "Button"}], "children": [)" \
  R"({"name": "Text", "components": [{"type": "RectTransform", "size": [)" #W ", " #H                          \
  R"(]}, {"type": "Label", "text": ")" TEXT R"(", "fontSize": )" #FONT "}]}]}"

// A label on no panel.
#define SR_LABEL(NAME, X, Y, TEXT)                                                                            \
  R"({"name": ")" NAME R"(", "components": [{"type": "RectTransform", "anchoredPosition": [)" #X ", " #Y       \
  R"(], "size": [400, 100]}, {"type": "Label", "text": ")" TEXT R"(", "fontSize": 48}]})"

// Most entries vary the sound button of Clean. SmallButton only halves its height from 200 to 100.
// In ButtonsOverlap, A spans -200 to 200 by -100 to 100 around the centre and B, moved by 100 each
// way, -100 to 300 by 0 to 200, so they share 300 x 100 units. In TextOverAButton the label's box
// spans -50 to 350 across, past the button's edge at 200, because a text wholly inside a button is
// accepted.
const Fault kFaults[] = {
    {"Clean", SR_BUTTON("A", 0, 0, 400, 200, "OK", 48) ", " SR_BUTTON("B", 0, 400, 400, 200, "FINE", 48), ""},
    {"SmallButton", SR_BUTTON("A", 0, 0, 400, 100, "OK", 48), "UI/A is small"},
    {"SmallText", SR_BUTTON("A", 0, 0, 400, 200, "tiny", 20), "\"tiny\" is"},
    {"ButtonsOverlap", SR_BUTTON("A", 0, 0, 400, 200, "A", 48) ", " SR_BUTTON("B", 100, 100, 400, 200, "B", 48),
     "UI/A overlaps UI/B"},
    {"TextPastItsButton", SR_BUTTON("A", 0, 0, 300, 200, "MUCH TOO LONG A TEXT", 48), "runs past its box"},
    {"OffTheSafeArea", SR_BUTTON("A", 0, 900, 400, 200, "UP", 48), "UI/A leaves the safe area"},
    {"TextsOverlap", SR_LABEL("L1", 0, 0, "FIRST") ", " SR_LABEL("L2", 40, 20, "SECOND"),
     "\"FIRST\" overlaps \"SECOND\""},
    {"TextOverAButton", SR_BUTTON("A", 0, 0, 400, 200, "", 48) ", " SR_LABEL("L", 150, 60, "OVER"),
     "\"OVER\" overlaps UI/A"},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class LayoutChecks : public test::GlSuite, public ::testing::WithParamInterface<Fault> {
 protected:
  static void SetUpTestSuite() {
    GlSuite::SetUpTestSuite();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
};

// Loads a tiny scene from text, draws it once and runs the same `Problems` as the town's screens,
// so a check that stops reporting its kind of fault shows up here.
TEST_P(LayoutChecks, FindTheFault) {
  const Fault& f = GetParam();
  view::Window window;
  std::string error;
  ASSERT_TRUE(window.Open(360, 640, true, false, &error)) << error;
  view::TextAtlas font;
  ASSERT_TRUE(font.LoadFile(SOULROPE_FONT, &error)) << error;
  view::Renderer renderer;
  ASSERT_TRUE(renderer.Init(font, &error)) << error;
  // A notch of 40 pixels: the canvas starts under it.
  renderer.SetSafeArea(0, 40, 0, 0);
  // The objects become children of a canvas named "UI", which is why the expected phrases name
  // buttons as "UI/A" and "UI/B".
  const std::string scene = std::string(R"({"objects": [{"name": "UI", "components": [{"type": "Canvas"}], )") +
                            R"("children": [)" + f.objects + "]}]}";
  // Declared before the session that is given it, and so destroyed after it.
  engine::MemoryPrefs prefs;
  app::Session session;
  ASSERT_TRUE(session.OpenText(scene, prefs, 1, &error)) << error;
  session.Frame(1.0f / 60.0f);
  view::FrameStats stats;
  renderer.Draw(session.scene(), 360, 640, view::Overlay{}, &stats);
  // Keeps the Clean case from passing just because nothing was drawn.
  ASSERT_FALSE(renderer.texts().empty());
  std::vector<std::string> problems = Problems(renderer, 360, 640, 1.0f);
  std::string all;
  // Joined into one text, so the phrase may come from any entry and a failure prints them all.
  for (const std::string& p : problems) all += p + "\n";
  // Clean must yield no problem at all. For the others it is enough that the phrase occurs
  // somewhere; further entries do not fail the test.
  if (std::string(f.expected).empty()) {
    EXPECT_TRUE(problems.empty()) << all;
  } else {
    EXPECT_NE(all.find(f.expected), std::string::npos) << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, LayoutChecks, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace layout_test
