// The window loop driven by fingers, as a phone would: SDL finger events
// pushed into the queue, offscreen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "app/WindowGame.h"
#include "engine/Scene.h"
#include "game/player/Death.h"
#include "game/player/InputManager.h"
#include "tests/GlSuite.h"
#include "view/TextAtlas.h"

namespace window_game_test {

using nlohmann::json;

class Fingers : public test::GlSuite {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    options_.memoryPrefs = true;
    options_.seedGiven = true;
    options_.seed = 9;
    options_.vsync = false;
    options_.width = kW;
    options_.height = kH;
    std::string error;
    ASSERT_TRUE(session_.Open(options_, &error)) << error;
    view::TextAtlas font;
    ASSERT_TRUE(font.LoadFile(SOULROPE_FONT, &error)) << error;
    game_ = std::make_unique<app::WindowGame>(session_, options_);
    ASSERT_TRUE(game_->Open(font, &error)) << error;
    Frames(3);
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(game_->Step());
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }
  json State() { return json::parse(game_->StateJson()); }

  void Finger(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = 7;
    e.tfinger.x = x / kW;
    e.tfinger.y = y / kH;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  void Tap(const json& rect) {
    float x = (rect[0].get<float>() + rect[2].get<float>()) / 2, y = (rect[1].get<float>() + rect[3].get<float>()) / 2;
    Finger(SDL_FINGERDOWN, x, y);
    Frames(1);
    Finger(SDL_FINGERUP, x, y);
    Frames(2);
  }

  static constexpr int kW = 540, kH = 1170;
  app::Options options_;
  app::Session session_;
  std::unique_ptr<app::WindowGame> game_;
};

TEST_F(Fingers, ATapOpensAndClosesTheMenu) {
  json s = State();
  ASSERT_TRUE(s["buttons"].contains("UI/Screens/HUD/UpgradeButton")) << s["buttons"].dump();
  Tap(s["buttons"]["UI/Screens/HUD/UpgradeButton"]);
  s = State();
  EXPECT_EQ(s["screen"], "UpgradeMenu");
  ASSERT_TRUE(s["buttons"].contains("UI/Screens/UpgradeMenu/Panel/Exit"));
  Tap(s["buttons"]["UI/Screens/UpgradeMenu/Panel/Exit"]);
  EXPECT_EQ(State()["screen"], "HUD");
}

TEST_F(Fingers, ADragOnOpenGroundSteersAndATouchOnAButtonDoesNot) {
  const float z0 = State()["reaper"]["position"][2].get<float>();
  // Down on open ground, then up the screen: the reaper walks forward (+z).
  Finger(SDL_FINGERDOWN, 270, 700);
  for (int i = 1; i <= 6; ++i) {
    Finger(SDL_FINGERMOTION, 270, 700 - 15.0f * i);
    Frames(1);
  }
  Frames(40);
  const float z1 = State()["reaper"]["position"][2].get<float>();
  Finger(SDL_FINGERUP, 270, 610);
  Frames(10);
  EXPECT_GT(z1 - z0, 1.0f);
  const json pos = State()["reaper"]["position"];

  // A touch that starts on a button moves nothing, even dragged across the ground.
  json b = State()["buttons"]["UI/Screens/HUD/UpgradeButton"];
  float x = (b[0].get<float>() + b[2].get<float>()) / 2, y = (b[1].get<float>() + b[3].get<float>()) / 2;
  Finger(SDL_FINGERDOWN, x, y);
  for (int i = 1; i <= 6; ++i) {
    Finger(SDL_FINGERMOTION, x - 40.0f * i, y - 40.0f * i);
    Frames(1);
  }
  Frames(20);
  json after = State()["reaper"]["position"];
  EXPECT_NEAR(after[0].get<float>(), pos[0].get<float>(), 1e-3);
  EXPECT_NEAR(after[2].get<float>(), pos[2].get<float>(), 1e-3);
  // Released away from the button: no tap either.
  Finger(SDL_FINGERUP, x - 240, y - 240);
  Frames(2);
  EXPECT_EQ(State()["screen"], "HUD");
}

// A finger held down through the level-up pause steers again as soon as the
// joystick is back, without being lifted and pressed again.
TEST_F(Fingers, AFingerHeldThroughTheLevelUpPauseSteersAfterIt) {
  engine::Scene& scene = session_.scene();
  game::Death* death = scene.FindComponent<game::Death>();
  game::InputManager* input = scene.FindComponent<game::InputManager>();
  ASSERT_NE(death, nullptr);
  ASSERT_NE(input, nullptr);
  auto z = [&]() { return State()["reaper"]["position"][2].get<float>(); };
  Finger(SDL_FINGERDOWN, 270, 700);
  for (int i = 1; i <= 6; ++i) {
    Finger(SDL_FINGERMOTION, 270, 700 - 15.0f * i);
    Frames(1);
  }
  Frames(10);
  death->LevelUp();  // level 1: the joystick is suspended for a while
  Frames(1);
  ASSERT_FALSE(input->isActive);
  const float held = z();
  Frames(20);
  EXPECT_NEAR(z(), held, 1e-3) << "the reaper stands still during the pause";
  // The finger stays down and still; the pause ends on its own.
  for (int i = 0; i < 600 && !input->isActive; ++i) Frames(1);
  ASSERT_TRUE(input->isActive);
  const float resumed = z();
  Frames(30);
  EXPECT_GT(z() - resumed, 0.5f) << "the held finger steers again";
  Finger(SDL_FINGERUP, 270, 610);
  Frames(5);
  const float lifted = z();
  Frames(20);
  EXPECT_NEAR(z(), lifted, 1e-3) << "a lifted finger no longer steers";
}

// The HUD's SETTINGS opens the view's own panel: it takes every touch, its
// switches flip at a tap, and Escape closes it, then the upgrade menu.
TEST_F(Fingers, TheSettingsPanelTakesTapsAndEscapeGoesBack) {
  auto key = [](SDL_Keycode k, Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  };
  auto escape = [&]() {
    key(SDLK_ESCAPE, SDL_KEYDOWN);
    key(SDLK_ESCAPE, SDL_KEYUP);
    Frames(2);
  };
  json s = State();
  ASSERT_TRUE(s["buttons"].contains("UI/Screens/HUD/SettingsButton")) << s["buttons"].dump();
  EXPECT_FALSE(s["settings"]["open"].get<bool>());
  Tap(s["buttons"]["UI/Screens/HUD/SettingsButton"]);
  s = State();
  ASSERT_TRUE(s["settings"]["open"].get<bool>());
  EXPECT_FALSE(s["buttons"].contains("UI/Screens/HUD/UpgradeButton")) << "the HUD is covered";
  ASSERT_TRUE(s["buttons"].contains("View/Settings/Sound")) << s["buttons"].dump();
  EXPECT_TRUE(s["settings"]["sound"].get<bool>());
  Tap(s["buttons"]["View/Settings/Sound"]);
  EXPECT_FALSE(State()["settings"]["sound"].get<bool>());
  Tap(State()["buttons"]["View/Settings/Controls"]);
  EXPECT_FALSE(State()["settings"]["touchSteers"].get<bool>());
  Tap(State()["buttons"]["View/Settings/Controls"]);
  EXPECT_TRUE(State()["settings"]["touchSteers"].get<bool>());
  // A drag on the panel moves nothing.
  const json before = State()["reaper"]["position"];
  Finger(SDL_FINGERDOWN, 270, 1100);
  for (int i = 1; i <= 6; ++i) {
    Finger(SDL_FINGERMOTION, 270, 1100 - 30.0f * i);
    Frames(1);
  }
  Frames(20);
  Finger(SDL_FINGERUP, 270, 920);
  Frames(2);
  EXPECT_NEAR(State()["reaper"]["position"][2].get<float>(), before[2].get<float>(), 1e-3);
  escape();
  EXPECT_FALSE(State()["settings"]["open"].get<bool>());
  EXPECT_FALSE(State()["settings"]["sound"].get<bool>()) << "the choice stays";

  Tap(State()["buttons"]["UI/Screens/HUD/UpgradeButton"]);
  EXPECT_EQ(State()["screen"], "UpgradeMenu");
  escape();
  EXPECT_EQ(State()["screen"], "HUD");
}

TEST_F(Fingers, TheWindowCarriesTheGamesTitleAndIcon) {
  EXPECT_EQ(game_->window().title(), "Soulrope");
  EXPECT_TRUE(game_->window().iconSet());
}

// The town loads on a worker while the video system starts, and the window
// shows only after it: a load that fails shows none and gives its own status.
class WhileLoading : public test::GlSuite {
 protected:
  static app::Options SmallWindow() {
    app::Options options;
    options.memoryPrefs = true;
    options.vsync = false;
    options.width = 270;
    options.height = 585;
    return options;
  }
};

TEST_F(WhileLoading, TheWindowOpensOnlyAfterAGoodLoad) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  struct Case {
    const char* name;
    int status;  // what the load gives
  };
  for (const Case& c : {Case{"good", 0}, Case{"a bad option", 2}, Case{"a bad scene", 1}}) {
    SCOPED_TRACE(c.name);
    app::Options options = SmallWindow();
    app::Session session;
    view::TextAtlas font;
    app::WindowGame game(session, options);
    bool windowDuringLoad = true;
    const int status = app::OpenWhileLoading(game, font, [&](std::string* error) {
      windowDuringLoad = game.window().open();
      if (c.status != 0) {
        *error = "no town";
        return c.status;
      }
      return session.Open(options, error) && font.LoadFile(SOULROPE_FONT, error) ? 0 : 1;
    });
    EXPECT_FALSE(windowDuringLoad);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(game.window().open(), c.status == 0);
    if (c.status == 0) {
      ASSERT_TRUE(game.Step());
      EXPECT_TRUE(json::parse(game.StateJson())["buttons"].contains("UI/Screens/HUD/UpgradeButton"));
    }
  }
}

// The window opens the X input method with no compose table by naming none in
// XCOMPOSEFILE while the video system starts; afterwards the environment is as
// it was, and a file the user named stays named.
TEST_F(WhileLoading, TheComposeVariableIsLeftAsItWasFound) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  struct Case {
    const char* name;
    const char* before;  // nullptr: not set
  };
  for (const Case& c : {Case{"not set", nullptr}, Case{"the user's", "/nowhere/Compose"}, Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    if (c.before)
      setenv("XCOMPOSEFILE", c.before, 1);
    else
      unsetenv("XCOMPOSEFILE");
    app::Options options = SmallWindow();
    app::Session session;
    view::TextAtlas font;
    app::WindowGame game(session, options);
    ASSERT_EQ(app::OpenWhileLoading(game, font,
                                    [&](std::string* error) {
                                      return session.Open(options, error) && font.LoadFile(SOULROPE_FONT, error) ? 0
                                                                                                                : 1;
                                    }),
              0);
    const char* after = std::getenv("XCOMPOSEFILE");
    if (c.before) {
      ASSERT_NE(after, nullptr);
      EXPECT_STREQ(after, c.before);
    } else {
      EXPECT_EQ(after, nullptr);
    }
    ASSERT_TRUE(game.Step());
  }
  unsetenv("XCOMPOSEFILE");
}

}  // namespace window_game_test
