/*
 * Turns the command line into an Options struct, or into one error message. ParseOptions looks
 * each argument up in a table whose entries check their own value and write it straight into the
 * struct; the small parsers at the top do the strict number and time reading for them. Once all
 * arguments are in, CheckCombinations rejects choices that contradict each other, and only then
 * are the timed steps sorted, because pairing --screenshot with --at relies on the order typed.
 * The first error ends the work and may leave the struct partly filled, so its contents count only
 * when the result is true.
 */
#include "app/Options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/Log.h"
#include "engine/SceneLoader.h"

namespace app {

namespace {

// A decimal number and nothing else: an optional minus, digits with an
// optional fraction, an optional exponent. No spaces, no plus, no hex, no
// "inf" or "nan", which strtod alone would all take.
bool ParseDouble(const std::string& s, double* out) {
  size_t i = 0, n = s.size();
  auto digits = [&]() {
    size_t start = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && s[i] == '-') ++i;
  size_t whole = digits(), fraction = 0;
  if (i < n && s[i] == '.') {
    ++i;
    fraction = digits();
  }
  // At least one digit on either side of the point: "5." and ".5" pass, "-" and "." do not.
  if (whole + fraction == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  if (i != n) return false;
  char* end = nullptr;
  // strtod reports a range error only through errno and doesn't reset it on success, so an old
  // error has to be cleared first. With it, "1e999" is refused. The check of end also catches a
  // locale whose decimal mark is not a point, where strtod would stop early.
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + n || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Decimal digits only, within [0, max].
bool ParseWhole(const std::string& s, unsigned long long max, unsigned long long* out) {
  // The largest 64-bit number has 20 digits. Leading zeros count towards the limit too.
  if (s.empty() || s.size() > 20) return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so v can't overflow. With max 8192 and v at 819, digit 2 gives
    // 8190 / 10 = 819 and passes, while digit 3 gives 8189 / 10 = 818 and is refused. Needs max to
    // be at least 9, or max - d would wrap.
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

// Empty pieces are kept: "1,,2" gives three parts and an empty string gives one. Callers can
// therefore check the count and leave it to the number parsers to reject an empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

// The messages and checks further down spell this limit out as 10000000; change them together.
constexpr double kMaxSeconds = 1e7;

// Seconds of game time, from 0 to kMaxSeconds.
bool ParseTime(const std::string& s, double* out) { return ParseDouble(s, out) && *out >= 0.0 && *out <= kMaxSeconds; }

// "VALUE" or "VALUE@T".
bool SplitAt(const std::string& s, std::string* value, double* from) {
  // Without an "@", find gives npos and substr takes the whole string. "1,0@3" splits into "1,0"
  // and 3; "1,0@" fails, since an empty time is no number.
  size_t at = s.find('@');
  *value = s.substr(0, at);
  *from = 0.0;
  if (at == std::string::npos) return true;
  return ParseTime(s.substr(at + 1), from);
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// One option: whether it takes a value, whether it may be given more than
// once, and what it does with its value. `why` gets the message after "--name: ",
// or the whole message when it starts with the option's name itself.
struct Spec {
  const char* name;
  bool takesValue;
  // When false, ParseOptions refuses the option's second appearance before its value is looked at.
  bool repeatable;
  // A plain function pointer, so the lambdas in the table can't capture anything; all they touch
  // comes in through the arguments. False means the value was refused and stops the parse.
  bool (*apply)(const std::string& v, Options* o, std::string* why);
};

// Flags that switch something on return the assignment itself, whose value is true and so doubles
// as success.
const Spec kSpecs[] = {
    {"--help", false, true, [](const std::string&, Options* o, std::string*) { return o->help = true; }},
    {"-h", false, true, [](const std::string&, Options* o, std::string*) { return o->help = true; }},
    {"--headless", false, false, [](const std::string&, Options* o, std::string*) { return o->headless = true; }},
    {"--autoplay", false, false, [](const std::string&, Options* o, std::string*) { return o->autoplay = true; }},
    {"--no-vsync", false, false,
     [](const std::string&, Options* o, std::string*) {
       // Returning this assignment would hand back false and be taken for a refused option, hence
       // the separate return.
       o->vsync = false;
       return true;
     }},
    {"--memory-prefs", false, false, [](const std::string&, Options* o, std::string*) { return o->memoryPrefs = true; }},
    {"--adaptive-resolution", false, false,
     [](const std::string&, Options* o, std::string*) { return o->adaptiveResolution = true; }},
    {"--fixed-resolution", false, false,
     [](const std::string&, Options* o, std::string*) {
       o->adaptiveResolution = false;
       return true;
     }},
    {"--record", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       o->recordPath = v;
       // The comma expression sets the message and then yields false, so an empty value is both
       // explained and refused in one return.
       return !v.empty() || (*why = "expected a file path", false);
     }},
    {"--replay", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       o->replayPath = v;
       return !v.empty() || (*why = "expected a file path", false);
     }},
    {"--replay-dir", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       o->replayDir = v;
       return !v.empty() || (*why = "expected a folder path", false);
     }},
    {"--replay-speed", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       double x;
       // x is set only if ParseDouble succeeds; the && keeps the range tests from reading it
       // otherwise.
       if (ParseDouble(v, &x) && x >= 0.05 && x <= 1000.0) {
         o->replaySpeed = x;
         return true;
       }
       *why = "expected a speed from 0.05 to 1000 (1 is the recorded pace), got " + Quote(v);
       return false;
     }},
    {"--replay-anyway", false, false, [](const std::string&, Options* o, std::string*) { return o->replayAnyway = true; }},
    {"--autoplay-noise", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       double x;
       if (ParseDouble(v, &x) && x >= 0.0 && x <= 1.0) {
         o->autoplayNoise = static_cast<float>(x);
         return true;
       }
       *why = "expected an amount from 0 to 1, got " + Quote(v);
       return false;
     }},
    {"--seconds", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       // ParseTime stores the number before it checks the range, so a refused value may still land
       // in seconds. That does no harm, because the failure ends the parse.
       if (ParseTime(v, &o->seconds)) return o->secondsGiven = true;
       *why = "expected a number of seconds from 0 to 10000000, got " + Quote(v);
       return false;
     }},
    {"--frame-dt", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       // Longer frames than the frame loop's stall cap would lose game time;
       // much shorter ones only multiply the frames of a run.
       double d;
       if (ParseDouble(v, &d) && d >= 0.001 && d <= 0.25) {
         o->frameDt = static_cast<float>(d);
         return true;
       }
       *why = "expected seconds per frame from 0.001 to 0.25, got " + Quote(v);
       return false;
     }},
    {"--seed", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       unsigned long long s;
       // All bits set is the largest value the type holds, so the whole 64-bit range is allowed.
       if (ParseWhole(v, ~0ull, &s)) {
         o->seed = s;
         return o->seedGiven = true;
       }
       *why = "expected a whole number from 0 to 18446744073709551615, got " + Quote(v);
       return false;
     }},
    {"--prefs", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       o->prefsPath = v;
       return !v.empty() || (*why = "expected a file path", false);
     }},
    {"--log", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       o->logPath = v;
       return !v.empty() || (*why = "expected a file path or \"-\"", false);
     }},
    {"--scene", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       o->scenePath = v;
       return !v.empty() || (*why = "expected a file path", false);
     }},
    {"--services", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       o->servicesPath = v;
       return !v.empty() || (*why = "expected a file path", false);
     }},
    {"--set", true, true,
     [](const std::string& v, Options* o, std::string* why) {
       engine::SceneOverride ov;
       // The parse serves only as a check here: ov is dropped and the text itself is stored. A
       // malformed override thus fails at the command line.
       if (engine::SceneOverride::Parse(v, &ov, why)) {
         o->sets.push_back(v);
         return true;
       }
       // "Reaper:Controller.speed: the value is not JSON": the option as given, up to its value.
       if (why->rfind("expected", 0) != 0) *why = "--set " + *why;
       return false;
     }},
    {"--ads", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       // Keys met so far in this one value. The settings may come in any order and any of them may
       // be left out, but a repeated key is an error rather than a silent last-one-wins.
       std::vector<std::string> seen;
       for (const std::string& kv : Split(v, ',')) {
         size_t eq = kv.find('=');
         double x;
         std::string key = kv.substr(0, eq);
         if (eq == std::string::npos || !ParseDouble(kv.substr(eq + 1), &x)) {
           *why = "expected fill=F,latency=S,close=S, got " + Quote(v);
           return false;
         }
         if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
           *why = key + " is given twice in " + Quote(v);
           return false;
         }
         seen.push_back(key);
         // Each range test is part of the branch condition, so a known key with a bad number falls
         // through to the branches below, which word the message. Only a key that matches none of
         // the names reaches the final else.
         if (key == "fill" && x >= 0.0 && x <= 1.0) {
           o->adFill = static_cast<float>(x);
         } else if (key == "latency" && x >= 0.0 && x <= 3600.0) {
           o->adLatency = static_cast<float>(x);
         } else if (key == "close" && x >= 0.0 && x <= 3600.0) {
           o->adClose = static_cast<float>(x);
           // Remembered apart from the value, because CheckCombinations must tell a close= that
           // was typed from the default.
           o->adCloseGiven = true;
         } else if (key == "fill") {
           *why = "fill must be from 0 to 1, got " + Quote(kv);
           return false;
         } else if (key == "latency" || key == "close") {
           *why = key + " must be from 0 to 3600 seconds, got " + Quote(kv);
           return false;
         } else {
           *why = "unknown setting " + Quote(key) + " (use fill, latency or close), in " + Quote(v);
           return false;
         }
       }
       return true;
     }},
    {"--social-screen", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       std::vector<std::string> parts = Split(v, ',');
       // Equal times pass, so "5,5" is accepted. Both times must have parsed before the comparison
       // between them is reached.
       if (parts.size() == 2 && ParseTime(parts[0], &o->socialOpenAt) && ParseTime(parts[1], &o->socialCloseAt) &&
           o->socialCloseAt >= o->socialOpenAt)
         return true;
       *why = "expected FROM,TO in seconds of the run, FROM not after TO, got " + Quote(v);
       return false;
     }},
    {"--screenshot", true, true,
     [](const std::string& v, Options* o, std::string* why) {
       // A negative time marks a screenshot still waiting for its --at. Only the last entry can be
       // in that state, because this test stops a second one from being added.
       if (!o->screenshots.empty() && o->screenshots.back().at < 0.0) {
         *why = "the one before needs --at T first";
         return false;
       }
       o->screenshots.push_back({v, -1.0});
       return !v.empty() || (*why = "expected a file path", false);
     }},
    {"--at", true, true,
     [](const std::string& v, Options* o, std::string* why) {
       // Takes a time only for a screenshot that has none yet: in "--screenshot a.png --at 3 --at
       // 5" the second --at is refused. Other options may stand between the pair.
       if (o->screenshots.empty() || o->screenshots.back().at >= 0.0) {
         *why = "give it right after --screenshot FILE";
         return false;
       }
       if (ParseTime(v, &o->screenshots.back().at)) return true;
       // ParseTime may have left an out-of-range number behind; the marker for "no time yet" is
       // put back.
       o->screenshots.back().at = -1.0;
       *why = "expected seconds of game time from 0 to 10000000, got " + Quote(v);
       return false;
     }},
    {"--size", true, false,
     [](const std::string& v, Options* o, std::string* why) {
       std::vector<std::string> wh = Split(v, 'x');
       unsigned long long w, h;
       // ParseWhole enforces the upper bound while reading, which also keeps the casts to int
       // below in range. The split is on a lower-case "x" only.
       if (wh.size() == 2 && ParseWhole(wh[0], 8192, &w) && ParseWhole(wh[1], 8192, &h) && w >= 64 && h >= 64) {
         o->width = static_cast<int>(w);
         o->height = static_cast<int>(h);
         return true;
       }
       *why = "expected WIDTHxHEIGHT in whole pixels from 64 to 8192, e.g. 540x1170, got " + Quote(v);
       return false;
     }},
    {"--click", true, true,
     [](const std::string& v, Options* o, std::string* why) {
       ClickStep c;
       // The last "@" separates the time, so a path may contain one itself. An "@" in first place
       // would leave an empty path and is refused.
       size_t at = v.rfind('@');
       if (at == std::string::npos || at == 0 || !ParseTime(v.substr(at + 1), &c.at)) {
         *why = "expected PATH@T, e.g. UI/Screens/HUD/UpgradeButton@12, got " + Quote(v);
         return false;
       }
       c.path = v.substr(0, at);
       o->clicks.push_back(c);
       return true;
     }},
    {"--stick", true, true,
     [](const std::string& v, Options* o, std::string* why) {
       std::string xy;
       StickStep step;
       std::vector<std::string> parts;
       double x, y;
       // The order of the tests matters: SplitAt fills xy, the split then needs xy, and the parts
       // may be indexed only once there are known to be two. x and y are read for their range only
       // after both have parsed.
       if (!SplitAt(v, &xy, &step.from) || (parts = Split(xy, ',')).size() != 2 || !ParseDouble(parts[0], &x) ||
           !ParseDouble(parts[1], &y) || std::fabs(x) > 1.0 || std::fabs(y) > 1.0) {
         *why = "expected X,Y with each from -1 to 1, optionally @T (seconds), got " + Quote(v);
         return false;
       }
       step.value = {static_cast<float>(x), static_cast<float>(y)};
       o->stick.push_back(step);
       return true;
     }},
    {"--keys", true, true,
     [](const std::string& v, Options* o, std::string* why) {
       std::string list;
       KeyStep step;
       if (!SplitAt(v, &list, &step.from)) {
         *why = "expected KEY,KEY optionally @T (seconds), got " + Quote(v);
         return false;
       }
       // "none" still adds a step, one with an empty key list. That is how a script lets go:
       // "--keys up --keys none@3" holds up until second 3 and nothing afterwards.
       if (list != "none")
         for (const std::string& name : Split(list, ',')) {
           engine::Key k;
           if (!engine::KeyFromName(name, &k)) {
             *why = "unknown key " + Quote(name) + " (use up, down, left, right or a letter)";
             return false;
           }
           step.keys.push_back(k);
         }
       o->keys.push_back(step);
       return true;
     }},
};

// Options that some other choice makes pointless: asking for them is a mistake.
bool CheckCombinations(const Options& o, const std::map<std::string, int>& given, std::string* error) {
  // Looks at what was typed, not at the values in Options, where an option left out can't be told
  // from one given its default.
  auto has = [&](const char* name) { return given.count(name) != 0; };
  auto fail = [&](const std::string& msg) {
    *error = msg;
    return false;
  };
  if (has("--memory-prefs") && has("--prefs")) return fail("--prefs: not used with --memory-prefs, which saves nothing");
  const bool shots = !o.screenshots.empty();
  if (o.headless) {
    for (const char* windowOnly : {"--size", "--no-vsync", "--screenshot"})
      if (has(windowOnly)) return fail(std::string(windowOnly) + ": only for the window; not used with --headless");
  } else {
    // These options act only where a run has an end or a fixed step. Screenshots give a windowed
    // run both, which is why --frame-dt is let through with them but --seconds is not: the last
    // --at already sets the end.
    if (has("--seconds"))
      return fail(std::string("--seconds: only for --headless runs") +
                  (shots ? "; with --screenshot the run ends at the last --at" : ""));
    if (has("--social-screen")) return fail("--social-screen: only for --headless runs");
    if (has("--frame-dt") && !shots) return fail("--frame-dt: only for --headless runs and --screenshot");
  }
  if (o.autoplay && o.adCloseGiven) return fail("--ads: close= is not used with --autoplay, whose bot closes ads itself");
  // The check during the parse catches a missing --at only when another screenshot follows; this
  // one catches the last.
  for (const Screenshot& s : o.screenshots)
    if (s.at < 0.0) return fail("--screenshot " + s.path + ": needs --at T after it");
  // A run has an end headless, and with screenshots at the last one.
  double end = -1.0;
  const char* endsAt = "";
  if (o.headless) {
    // The default applies too: the help text gives 10 seconds, so a headless run with a click at
    // 12 and no --seconds is refused.
    end = o.seconds;
    endsAt = "the run ends at --seconds";
  } else if (shots) {
    // The list is not sorted yet at this point, so the latest time has to be searched for.
    for (const Screenshot& s : o.screenshots) end = std::max(end, s.at);
    endsAt = "the run ends at the last --at";
  }
  // end stays at -1 for a plain windowed run, which has no end known in advance, and clicks are
  // then not limited. A click exactly at the end is accepted.
  if (end >= 0.0)
    for (const ClickStep& c : o.clicks)
      if (c.at > end)
        return fail("--click " + c.path + "@" + engine::FormatFloat(static_cast<float>(c.at), engine::NumberFormat::Invariant()) +
                    ": after the run's end (" + endsAt + ", " +
                    engine::FormatFloat(static_cast<float>(end), engine::NumberFormat::Invariant()) + " s)");
  return true;
}

}  // namespace

// The defaults and ranges in this text are written out by hand, not taken from the table or the
// struct, so a change there needs the same change here. The returned literal lives as long as the
// program and must not be freed.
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
         "                      (a string keeps its quotes: --set 'O:C.f=\"text\"')\n"
         "  --frame-dt S        seconds per headless frame, 0.001 to 0.25 (default 1/60)\n"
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
         "Numbers are plain decimals. An option that the others make pointless (such as\n"
         "--size with --headless) is an error, as is one given twice that takes one value.\n"
         "A headless run ends by printing one line of JSON with the game's state.\n"
         "A replay from another build or scene, or a damaged one, is refused with exit\n"
         "status 2; one that plays but goes another way ends with exit status 1.\n";
}

// Sorts the steps of a script by time, those given for the same time kept in
// the order given. An insertion sort: the lists are short, and std::stable_sort
// is some kilobytes of code for each of the four, in the browser's download too.
namespace {
template <class T, class Less>
void InTimeOrder(std::vector<T>* steps, Less less) {
  // Everything before it is already in order. upper_bound finds the first step that is later than
  // this one, and rotate moves this one in front of it, shifting the rest up by one. For times 3,
  // 5, 1 the last goes to the front and gives 1, 3, 5. Steps of equal time are passed over, which
  // keeps them in the order typed.
  for (auto it = steps->begin(); it != steps->end(); ++it)
    std::rotate(std::upper_bound(steps->begin(), it, *it, less), it, it + 1);
}
}  // namespace

// Options are read from argv[1] on and written over whatever o holds, so defaults must be in place
// before the call. On false, error holds one message; on true it is left alone.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  auto fail = [&](const std::string& msg) {
    *error = engine::ErrorLine(msg);
    return false;
  };
  std::map<std::string, int> given;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const Spec* spec = nullptr;
    for (const Spec& s : kSpecs)
      if (a == s.name) spec = &s;
    if (!spec) return fail("unknown option " + Quote(a) + " (see --help)");
    // Counted by the name as typed, before the option is applied. The same map later tells
    // CheckCombinations what was given.
    if (++given[a] > 1 && !spec->repeatable) return fail(a + ": given twice; it takes one value");
    std::string v, why;
    if (spec->takesValue) {
      if (i + 1 >= argc) return fail(a + " needs a value (see --help)");
      // The next argument is taken whatever it looks like, which is what lets a value with a
      // leading minus through, as in "--stick -1,0". It also means a forgotten value swallows the
      // option after it.
      v = argv[++i];
    }
    // A message that already starts with the option's name and a space, as --set produces, goes
    // out unchanged. Others get the name in front, as in "--size: expected WIDTHxHEIGHT ...".
    if (!spec->apply(v, o, &why)) return fail(why.rfind(a + " ", 0) == 0 ? why : a + ": " + why);
  }
  // Asking for help skips the combination checks and the sorting, but not the rest of the
  // arguments: an unknown option after --help has already failed above.
  if (o->help) return true;
  if (!CheckCombinations(*o, given, error)) {
    *error = engine::ErrorLine(*error);
    return false;
  }
  // From here on each list runs forward in time, however the options were typed: "--stick 0,1@3
  // --stick 1,0" ends up with the step at 0 first.
  InTimeOrder(&o->screenshots, [](const Screenshot& a, const Screenshot& b) { return a.at < b.at; });
  auto byTime = [](const auto& a, const auto& b) { return a.from < b.from; };
  InTimeOrder(&o->stick, byTime);
  InTimeOrder(&o->keys, byTime);
  InTimeOrder(&o->clicks, [](const ClickStep& a, const ClickStep& b) { return a.at < b.at; });
  return true;
}

}  // namespace app
