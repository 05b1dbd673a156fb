// Draws a few moments of a seeded autoplay run, offscreen, and checks what a
// person looking at the screen would notice missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Autoplay.h"
#include "app/Session.h"
#include "engine/Button.h"
#include "engine/Collider.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "game/player/Death.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"
#include "view/Renderer.h"
#include "tests/GlSuite.h"
#include "view/Window.h"

namespace view_test {

bool Drawn(const view::Renderer& r, const std::string& text) { return r.Drew(text); }

// Share of pixels in a box that differ clearly from the box's first pixel.
double Busy(const std::vector<uint8_t>& rgba, int w, int x0, int y0, int x1, int y1) {
  const uint8_t* ref = &rgba[(static_cast<size_t>(y0) * w + x0) * 4];
  int differ = 0, total = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++total) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      int d = std::abs(p[0] - ref[0]) + std::abs(p[1] - ref[1]) + std::abs(p[2] - ref[2]);
      differ += d > 60;
    }
  return total ? static_cast<double>(differ) / total : 0.0;
}

class ViewRun : public test::GlSuite {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    ASSERT_TRUE(window_.Open(kW, kH, true, false, &error)) << error;
    view::TextAtlas font;
    ASSERT_TRUE(font.LoadFile(SOULROPE_FONT, &error)) << error;
    ASSERT_TRUE(renderer_.Init(font, &error)) << error;
    app::Options o;
    o.memoryPrefs = true;
    o.seedGiven = true;
    o.seed = 5;
    o.adClose = -1.0f;
    ASSERT_TRUE(session_.Open(o, &error)) << error;
  }

  void Draw() {
    view::FrameStats stats;
    renderer_.Draw(session_.scene(), kW, kH, view::Overlay{}, &stats);
    lastDrawCalls_ = stats.drawCalls;
  }

  static constexpr int kW = 540, kH = 1170;
  view::Window window_;
  view::Renderer renderer_;
  app::Session session_;
  int lastDrawCalls_ = 0;
};

TEST_F(ViewRun, HudRopesBarsAndMenuAppear) {
  app::Autoplay bot(session_);
  engine::Scene& scene = session_.scene();
  for (int i = 0; i < 3; ++i) session_.Frame(1.0f / 60.0f);
  Draw();
  // A fresh game's HUD: experience toward the first gate, level, balance, load.
  EXPECT_TRUE(Drawn(renderer_, "0/250"));
  EXPECT_TRUE(Drawn(renderer_, "0/6"));
  EXPECT_TRUE(Drawn(renderer_, "UPGRADE"));
  EXPECT_LE(lastDrawCalls_, 30);
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(window_.ReadPixels(&rgba, &w, &h));
  ASSERT_EQ(w, kW);
  // The top bar holds writing; the town below is drawn, not a flat clear colour.
  EXPECT_GT(Busy(rgba, w, 60, 20, 500, 100), 0.02);
  EXPECT_GT(Busy(rgba, w, 0, 300, kW, 900), 0.05);

  // While the bot catches, ropes and catch bars show.
  bool ropes = false, bars = false;
  game::Death* death = scene.FindComponent<game::Death>();
  ASSERT_NE(death, nullptr);
  for (int i = 0; i < 60 * 20 && !(ropes && bars); ++i) {
    bot.Act();
    session_.Frame(1.0f / 60.0f);
    if (death->catchablesInGame.empty()) continue;
    Draw();
    ropes = ropes || renderer_.ropesDrawn() > 0;
    bars = bars || renderer_.barsDrawn() > 0;
  }
  EXPECT_TRUE(ropes);
  EXPECT_TRUE(bars);

  // The upgrade button opens the menu, which shows its tracks and prices.
  engine::GameObject* open = scene.Find("UI/Screens/HUD/UpgradeButton");
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(open->GetComponent<engine::Button>()->Click());
  session_.Frame(1.0f / 60.0f);
  Draw();
  EXPECT_TRUE(Drawn(renderer_, "UPGRADES"));
  EXPECT_TRUE(Drawn(renderer_, "CAPACITY"));
  EXPECT_TRUE(Drawn(renderer_, "CLOSE"));
  EXPECT_FALSE(Drawn(renderer_, "UPGRADE"));  // the HUD is hidden behind the menu
  // Its close button is where a finger would find it.
  auto* menu = game::ViewController::instance->GetView<game::UpgradeView>();
  ASSERT_NE(menu, nullptr);
  bool closeHit = false;
  for (int y = 0; y < kH && !closeHit; y += 8)
    for (int x = 0; x < kW && !closeHit; x += 8) closeHit = renderer_.ButtonAt(x, y) == menu->exitButton();
  EXPECT_TRUE(closeHit);
}

TEST_F(ViewRun, ScreensScaleToAnyPortraitAspect) {
  struct Case {
    int w, h;
  } cases[] = {{540, 1170}, {720, 1280}, {390, 844}, {600, 800}};
  session_.Frame(1.0f / 60.0f);  // the HUD is shown at start
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    view::FrameStats stats;
    renderer_.Draw(session_.scene(), c.w, c.h, view::Overlay{}, &stats);
    // The upgrade button stays on screen, by the bottom right corner.
    engine::Button* up = session_.scene().Find("UI/Screens/HUD/UpgradeButton")->GetComponent<engine::Button>();
    bool found = false;
    for (int y = c.h / 2; y < c.h && !found; y += 4)
      for (int x = c.w / 2; x < c.w && !found; x += 4) found = renderer_.ButtonAt(x, y) == up;
    EXPECT_TRUE(found);
  }
}

TEST_F(ViewRun, TheHudKeepsClearOfTheSafeAreaMargins) {
  session_.Frame(1.0f / 60.0f);
  auto rectOf = [&](const std::string& path) {
    for (const auto& [r, b] : renderer_.buttons())
      if (b->gameObject()->Path() == path) return r;
    ADD_FAILURE() << path << " not drawn";
    return view::Rect{};
  };
  view::FrameStats stats;
  renderer_.Draw(session_.scene(), kW, kH, view::Overlay{}, &stats);
  const view::Rect top = rectOf("UI/Screens/HUD/SettingsButton"), up = rectOf("UI/Screens/HUD/UpgradeButton");
  // A notch of 90 pixels at the top and a home bar of 60 at the bottom.
  renderer_.SetSafeArea(0, 90, 0, 60);
  renderer_.Draw(session_.scene(), kW, kH, view::Overlay{}, &stats);
  const view::Rect top2 = rectOf("UI/Screens/HUD/SettingsButton"), up2 = rectOf("UI/Screens/HUD/UpgradeButton");
  EXPECT_GE(top2.y0, top.y0 + 89.0f);
  EXPECT_LE(up2.y1, up.y1 - 59.0f);
  EXPECT_GE(up2.y0, 90.0f);
}

// Leaving out what is off the screen changes no pixel, wherever the camera is:
// in the middle of the town, by its walls and corners, sideways.
TEST_F(ViewRun, LeavingOutWhatIsOffScreenDrawsTheSamePicture) {
  engine::Scene& scene = session_.scene();
  game::Death* death = scene.FindComponent<game::Death>();
  ASSERT_NE(death, nullptr);
  struct Case {
    engine::Vec3 at;
    int w, h;
  } cases[] = {{{0, 0, 0}, kW, kH},   {{-40, 0, -40}, kW, kH}, {{40, 0, 40}, kW, kH},
               {{38, 0, -5}, kW, kH}, {{0, 0, 0}, kW, kH / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.z) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    death->transform().SetPosition(c.at);
    for (int i = 0; i < 3; ++i) session_.Frame(1.0f / 60.0f);
    std::vector<uint8_t> pictures[2];
    int culled[2] = {0, 0}, drawn[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      renderer_.SetCulling(pass == 0);
      view::FrameStats stats;
      renderer_.Draw(scene, c.w, c.h, view::Overlay{}, &stats);
      culled[pass] = stats.culled;
      drawn[pass] = stats.instances;
      int w = 0, h = 0;
      ASSERT_TRUE(window_.ReadPixels(&pictures[pass], &w, &h));
    }
    renderer_.SetCulling(true);
    // The town is larger than the screen: some of it is left out, and it was drawn for nothing.
    EXPECT_GT(culled[0], 10);
    EXPECT_EQ(culled[1], 0);
    EXPECT_EQ(drawn[0] + culled[0], drawn[1]);
    size_t differ = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i) differ += pictures[0][i] != pictures[1][i];
    EXPECT_EQ(differ, 0u);
  }
}

// A component of a class made from one the renderer draws is drawn as that
// kind, under an animated parent or not.
struct TintedMesh : engine::MeshRenderer {};

TEST_F(ViewRun, ComponentsOfDerivedClassesAreDrawnAsTheirKind) {
  engine::Scene& scene = session_.scene();
  game::Death* death = scene.FindComponent<game::Death>();
  ASSERT_NE(death, nullptr);
  session_.Frame(1.0f / 60.0f);
  auto drawn = [&] {
    view::FrameStats stats;
    renderer_.Draw(scene, kW, kH, view::Overlay{}, &stats);
    return stats.instances;
  };
  const int before = drawn();
  // Beside the reaper, in plain sight.
  engine::GameObject* a = scene.CreateObject("Test/Tinted");
  a->transform().SetPosition(death->transform().position() + engine::Vec3{1.5f, 0.5f, 0});
  a->AddComponent<TintedMesh>();
  EXPECT_EQ(drawn(), before + 1);
  // A second one on an object inside the reaper (which is animated) moves with it.
  engine::GameObject* c = scene.CreateObject("Test/Carried", death->gameObject());
  c->transform().SetPosition(death->transform().position() + engine::Vec3{0, 3.0f, 0});
  c->AddComponent<TintedMesh>();
  EXPECT_EQ(drawn(), before + 2);
}

// The reaper stays in sight inside the soul house and behind a house: what
// stands in front of it is drawn see-through, and only then.
TEST_F(ViewRun, WhatHidesTheReaperTurnsSeeThroughAndBodiesCastShadows) {
  engine::Scene& scene = session_.scene();
  game::Death* death = scene.FindComponent<game::Death>();
  ASSERT_NE(death, nullptr);
  auto drawAt = [&](engine::Vec3 at) {
    death->transform().SetPosition(at);
    for (int i = 0; i < 3; ++i) session_.Frame(1.0f / 60.0f);
    view::FrameStats stats;
    renderer_.Draw(scene, kW, kH, view::Overlay{}, &stats);
    return stats;
  };
  // Out on the crossing nothing stands between the camera and the reaper.
  view::FrameStats open = drawAt({0, 0, 0});
  EXPECT_EQ(open.faded, 0);
  // Inside the soul house its walls and roof are in the way.
  engine::Vec3 house = scene.Find("SoulHouse")->transform().position();
  EXPECT_GE(drawAt(house).faded, 2);
  // Just north of a house (the camera looks north), the house is in the way.
  engine::GameObject* building = scene.Find("Town/Obstacles/House0");
  ASSERT_NE(building, nullptr);
  engine::Vec3 b = building->transform().position();
  EXPECT_GE(drawAt({b.x, 0, b.z + 1.0f}).faded, 1);
  // One soft shadow for each body and tree: the reaper, every human and the trees.
  size_t bodies = 0;
  for (const engine::Collider* c : scene.FindComponents<engine::Collider>())
    bodies += !c->isTrigger && c->shape != engine::Collider::Shape::Box && !c->gameObject()->isTemplate() &&
              c->gameObject()->activeInHierarchy();
  EXPECT_GT(bodies, 10u);
  EXPECT_EQ(static_cast<size_t>(open.shadows), bodies);
}

}  // namespace view_test
