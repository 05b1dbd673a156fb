#include "app/Options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace app {

namespace {

bool ParseDouble(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  size_t from = 0;
  for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1) parts.push_back(s.substr(from, at - from));
  parts.push_back(s.substr(from));
  return parts;
}

// "VALUE" or "VALUE@T".
bool SplitAt(const std::string& s, std::string* value, double* from) {
  size_t at = s.find('@');
  *value = s.substr(0, at);
  *from = 0.0;
  if (at == std::string::npos) return true;
  return ParseDouble(s.substr(at + 1), from) && *from >= 0.0;
}

// The replay options: 1 taken, 0 taken but bad (*error set), -1 not one of them.
int ParseReplayOption(const std::string& a, int argc, char** argv, int* i, Options* o, std::string* error) {
  const bool takesValue = a == "--record" || a == "--replay" || a == "--replay-speed" || a == "--replay-dir" ||
                          a == "--autoplay-noise";
  if (a == "--replay-anyway") {
    o->replayAnyway = true;
    return 1;
  }
  if (!takesValue) return -1;
  if (*i + 1 >= argc) {
    *error = a + " needs a value (see --help)";
    return 0;
  }
  const std::string v = argv[++*i];
  double x;
  if (a == "--replay-speed") {
    if (!ParseDouble(v, &x) || x < 0.05 || x > 1000.0) {
      *error = "--replay-speed: expected a speed from 0.05 to 1000 (1 is the recorded pace), got \"" + v + "\"";
      return 0;
    }
    o->replaySpeed = x;
  } else if (a == "--autoplay-noise") {
    if (!ParseDouble(v, &x) || x < 0.0 || x > 1.0) {
      *error = "--autoplay-noise: expected an amount from 0 to 1, got \"" + v + "\"";
      return 0;
    }
    o->autoplayNoise = static_cast<float>(x);
  } else if (v.empty()) {
    *error = a + ": expected a file path";
    return 0;
  } else {
    (a == "--record" ? o->recordPath : a == "--replay" ? o->replayPath : o->replayDir) = v;
  }
  return 1;
}

}  // namespace

const char* HelpText() {
  return "usage: soulrope [options]\n"
         "\n"
         "Steer the reaper through the walled town, rope the humans and carry their\n"
         "souls to the soul house. Drag anywhere to steer; tap the buttons.\n"
         "\n"
         "  --headless          run the game without a window, as fast as it can\n"
         "  --seconds N         game time to run headless (default 10)\n"
         "  --autoplay          the game plays itself, through the joystick and buttons\n"
         "  --stick X,Y[@T]     hold the joystick at (X, Y) from game time T (default 0);\n"
         "                      repeat for a path, e.g. --stick 1,0 --stick 0,1@3\n"
         "  --keys K,K[@T]      hold these keys from game time T: up, down, left, right,\n"
         "                      letters (c adds currency, l experience); \"none\" holds none\n"
         "  --seed N            seed of the random numbers (default: new each run); the\n"
         "                      summary prints the seed used\n"
         "  --prefs FILE        saved progress in FILE (default: the user's data folder,\n"
         "                      $XDG_DATA_HOME/soulrope/prefs.db)\n"
         "  --memory-prefs      keep progress in memory only; nothing is saved\n"
         "  --log FILE          write the debug log to FILE (\"-\" for stderr); off by default\n"
         "  --scene FILE        play another scene file (default: the town in assets/)\n"
         "  --click PATH@T      tap the button at object PATH at game time T (repeatable),\n"
         "                      e.g. --click UI/Screens/HUD/UpgradeButton@12\n"
         "  --ads fill=F,latency=S,close=S\n"
         "                      the simulated ad client: share of loads that fill (0 to 1,\n"
         "                      default 0.9), seconds a load takes (1.5), seconds after its\n"
         "                      countdown that a shown ad is closed (0)\n"
         "  --services FILE     settings of the outside clients (default: assets/services.json)\n"
         "  --social-screen A,B the social client's own screen covers the game from A to B\n"
         "                      seconds of the run, headless or in the window (the game's\n"
         "                      time stands still meanwhile; in the window a tap closes it)\n"
         "  --set O:C.f=V       replace field f of component C on object O with the JSON\n"
         "                      value V, e.g. --set Reaper:Controller.isJoystick=false\n"
         "  --frame-dt S        seconds per headless frame (default 1/60)\n"
         "  --size WxH          window size in pixels (default 540x1170, portrait)\n"
         "  --no-vsync          draw as fast as possible instead of once per display refresh\n"
         "  --adaptive-resolution\n"
         "                      draw softer while frames come late (the default in the\n"
         "                      browser, where ?fixed-resolution turns it off)\n"
         "  --screenshot FILE --at T\n"
         "                      write a PNG of the game at game time T (repeatable); the\n"
         "                      game steps as fast as it can in between, then exits\n"
         "  --record FILE       record this session (every input, headless or in the\n"
         "                      window) to FILE, to play it again with --replay\n"
         "  --replay FILE       play a recorded session again: with --headless as fast as\n"
         "                      it can, else in the window at the recorded pace; prints\n"
         "                      the same summary and says where it first went another way\n"
         "  --replay-speed N    in the window, play the replay N times as fast (default 1)\n"
         "  --replay-anyway     play a replay from another build or scene, or the part of a\n"
         "                      damaged one before the damage\n"
         "  --replay-dir DIR    where F9 saves the session in the window (default:\n"
         "                      $XDG_DATA_HOME/soulrope/replays)\n"
         "  --autoplay-noise A  the bot steers like a person's thumb (0 exact, 1 noisy)\n"
         "  --help              show this text\n"
         "\n"
         "A headless run ends by printing one line of JSON with the game's state.\n"
         "A replay from another build or scene, or a damaged one, is refused with exit\n"
         "status 2; one that plays but goes another way ends with exit status 1.\n";
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  auto fail = [&](const std::string& msg) {
    *error = msg;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (int r = ParseReplayOption(a, argc, argv, &i, o, error); r >= 0) {
      if (r == 0) return false;
    } else if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--headless") {
      o->headless = true;
    } else if (a == "--autoplay") {
      o->autoplay = true;
    } else if (a == "--no-vsync") {
      o->vsync = false;
    } else if (a == "--adaptive-resolution" || a == "--fixed-resolution") {
      o->adaptiveResolution = a == "--adaptive-resolution";
    } else if (a == "--memory-prefs") {
      o->memoryPrefs = true;
    } else if (a == "--seconds" || a == "--frame-dt" || a == "--seed" || a == "--prefs" || a == "--log" ||
               a == "--scene" || a == "--stick" || a == "--keys" || a == "--set" || a == "--click" ||
               a == "--ads" || a == "--services" || a == "--social-screen" ||
               a == "--screenshot" || a == "--at" || a == "--size") {
      if (!value(&v)) return fail(a + " needs a value (see --help)");
      if (a == "--seconds") {
        if (!ParseDouble(v, &o->seconds) || o->seconds < 0.0 || o->seconds > 1e7)
          return fail("--seconds: expected a number of seconds from 0 to 10000000, got \"" + v + "\"");
        o->secondsGiven = true;
      } else if (a == "--frame-dt") {
        double d;
        if (!ParseDouble(v, &d) || d <= 0.0 || d > 1.0)
          return fail("--frame-dt: expected seconds per frame above 0 and at most 1, got \"" + v + "\"");
        o->frameDt = static_cast<float>(d);
      } else if (a == "--seed") {
        char* end = nullptr;
        errno = 0;
        unsigned long long s = std::strtoull(v.c_str(), &end, 10);
        if (v.empty() || v[0] == '-' || errno != 0 || end != v.c_str() + v.size())
          return fail("--seed: expected a whole number from 0 to 18446744073709551615, got \"" + v + "\"");
        o->seed = s;
        o->seedGiven = true;
      } else if (a == "--prefs") {
        if (v.empty()) return fail("--prefs: expected a file path");
        o->prefsPath = v;
      } else if (a == "--log") {
        if (v.empty()) return fail("--log: expected a file path or \"-\"");
        o->logPath = v;
      } else if (a == "--scene") {
        if (v.empty()) return fail("--scene: expected a file path");
        o->scenePath = v;
      } else if (a == "--set") {
        o->sets.push_back(v);
      } else if (a == "--ads") {
        for (const std::string& kv : Split(v, ',')) {
          size_t eq = kv.find('=');
          double x;
          std::string key = kv.substr(0, eq);
          if (eq == std::string::npos || !ParseDouble(kv.substr(eq + 1), &x))
            return fail("--ads: expected fill=F,latency=S,close=S, got \"" + v + "\"");
          if (key == "fill" && x >= 0.0 && x <= 1.0)
            o->adFill = static_cast<float>(x);
          else if (key == "latency" && x >= 0.0 && x <= 3600.0)
            o->adLatency = static_cast<float>(x);
          else if (key == "close" && x >= 0.0 && x <= 3600.0)
            o->adClose = static_cast<float>(x);
          else
            return fail("--ads: " + key + " must be fill (0 to 1), latency or close (seconds), got \"" + kv + "\"");
        }
      } else if (a == "--services") {
        if (v.empty()) return fail("--services: expected a file path");
        o->servicesPath = v;
      } else if (a == "--social-screen") {
        std::vector<std::string> parts = Split(v, ',');
        if (parts.size() != 2 || !ParseDouble(parts[0], &o->socialOpenAt) || !ParseDouble(parts[1], &o->socialCloseAt) ||
            o->socialOpenAt < 0.0 || o->socialCloseAt < o->socialOpenAt)
          return fail("--social-screen: expected FROM,TO in seconds of the run, got \"" + v + "\"");
      } else if (a == "--screenshot") {
        o->screenshots.push_back({v, -1.0});
      } else if (a == "--at") {
        double t;
        if (o->screenshots.empty() || o->screenshots.back().at >= 0.0)
          return fail("--at: give it right after --screenshot FILE");
        if (!ParseDouble(v, &t) || t < 0.0) return fail("--at: expected seconds of game time, got \"" + v + "\"");
        o->screenshots.back().at = t;
      } else if (a == "--size") {
        std::vector<std::string> wh = Split(v, 'x');
        double w, h;
        if (wh.size() != 2 || !ParseDouble(wh[0], &w) || !ParseDouble(wh[1], &h) || w < 64 || h < 64 || w > 8192 ||
            h > 8192)
          return fail("--size: expected WIDTHxHEIGHT in pixels, e.g. 540x1170, got \"" + v + "\"");
        o->width = static_cast<int>(w);
        o->height = static_cast<int>(h);
      } else if (a == "--click") {
        ClickStep c;
        size_t at = v.rfind('@');
        if (at == std::string::npos || at == 0 || !ParseDouble(v.substr(at + 1), &c.at) || c.at < 0.0)
          return fail("--click: expected PATH@T, e.g. UI/Screens/HUD/UpgradeButton@12, got \"" + v + "\"");
        c.path = v.substr(0, at);
        o->clicks.push_back(c);
      } else if (a == "--stick") {
        std::string xy;
        StickStep step;
        std::vector<std::string> parts;
        double x, y;
        if (!SplitAt(v, &xy, &step.from) || (parts = Split(xy, ',')).size() != 2 || !ParseDouble(parts[0], &x) ||
            !ParseDouble(parts[1], &y) || std::fabs(x) > 1.0 || std::fabs(y) > 1.0)
          return fail("--stick: expected X,Y with each from -1 to 1, optionally @T (seconds), got \"" + v + "\"");
        step.value = {static_cast<float>(x), static_cast<float>(y)};
        o->stick.push_back(step);
      } else {  // --keys
        std::string list;
        KeyStep step;
        if (!SplitAt(v, &list, &step.from))
          return fail("--keys: expected KEY,KEY optionally @T (seconds), got \"" + v + "\"");
        if (list != "none")
          for (const std::string& name : Split(list, ',')) {
            engine::Key k;
            if (!engine::KeyFromName(name, &k))
              return fail("--keys: unknown key \"" + name + "\" (use up, down, left, right or a letter)");
            step.keys.push_back(k);
          }
        o->keys.push_back(step);
      }
    } else {
      return fail("unknown option \"" + a + "\" (see --help)");
    }
  }
  for (const Screenshot& s : o->screenshots)
    if (s.at < 0.0) return fail("--screenshot " + s.path + ": needs --at T after it");
  std::stable_sort(o->screenshots.begin(), o->screenshots.end(),
                   [](const Screenshot& a, const Screenshot& b) { return a.at < b.at; });
  auto byTime = [](const auto& a, const auto& b) { return a.from < b.from; };
  std::stable_sort(o->stick.begin(), o->stick.end(), byTime);
  std::stable_sort(o->keys.begin(), o->keys.end(), byTime);
  std::stable_sort(o->clicks.begin(), o->clicks.end(), [](const ClickStep& a, const ClickStep& b) { return a.at < b.at; });
  return true;
}

}  // namespace app
