// The table `./dev.sh bench` prints: what the engine and the game cost over
// Box2D alone on the same world, at three sizes of the town; heap allocations
// per step; the headless speed of a long autoplay run; the first frame in a
// window. Every cost compared here is measured side by side in one run, so a
// noisy machine moves both sides alike.
#include "bench/Table.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "app/Autoplay.h"
#include "app/Options.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/WindowGame.h"
#include "bench/AllocCounter.h"
#include "bench/Box2DTwin.h"
#include "bench/Process.h"
#include "engine/Physics.h"
#include "engine/Scene.h"
#include "game/player/Death.h"
#include "view/TextAtlas.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kFrameDt = 1.0f / 60.0f;  // as the headless runner steps

struct Town {
  std::string label;
  std::string scene;  // empty: the default town
  int humans = 0;
  double warmup = 0.0;  // game seconds before measuring
  int steps = 0;
};

struct TownResult {
  bool ok = false;
  std::string error;
  int steps = 0;
  double gameSeconds = 0.0;
  double box2dSeconds = 0.0;
  uint64_t allocations = 0;
  int catches = 0;
  double gameAwake = 0.0;  // bodies awake after a step, summed over the steps
  double box2dAwake = 0.0;
  double moving = 0.0;  // bodies that are not static, summed over the steps
  // Summed over the steps, with --world-stats: Box2D's contacts (pairs of
  // overlapping boxes), those whose shapes touch, those of them with a static
  // body, and the height of its tree of boxes.
  double contacts = 0.0, touching = 0.0, touchingStatic = 0.0, treeHeight = 0.0;
  double gameUs() const { return steps ? gameSeconds / steps * 1e6 : 0.0; }
  double box2dUs() const { return steps ? box2dSeconds / steps * 1e6 : 0.0; }
  double ratio() const { return box2dSeconds > 0.0 ? (gameSeconds - box2dSeconds) / box2dSeconds : 0.0; }
};

app::Options RunOptions(const std::string& scene) {
  app::Options o;
  o.headless = true;
  o.memoryPrefs = true;
  o.seedGiven = true;
  o.seed = 1;
  o.scenePath = scene;
  o.adClose = -1.0f;  // the bot closes ads itself, as in the runner
  return o;
}

int AwakeBodies(b2World& w, int* notStatic) {
  int n = 0;
  *notStatic = 0;
  for (b2Body* b = w.GetBodyList(); b; b = b->GetNext()) {
    *notStatic += b->GetType() != b2_staticBody;
    n += b->GetType() != b2_staticBody && b->IsAwake();
  }
  return n;
}

int Catches(app::Session& s) {
  auto* d = s.scene().FindComponent<game::Death>();
  return d ? d->catchCount() : 0;
}

void AddWorldStats(b2World& w, TownResult* r) {
  r->contacts += w.GetContactCount();
  for (b2Contact* c = w.GetContactList(); c; c = c->GetNext()) {
    if (!c->IsTouching()) continue;
    r->touching += 1.0;
    r->touchingStatic += c->GetFixtureA()->GetBody()->GetType() == b2_staticBody ||
                         c->GetFixtureB()->GetBody()->GetType() == b2_staticBody;
  }
  r->treeHeight += w.GetTreeHeight();
}

// The game with the bot playing, a Box2D copy of its world following it.
TownResult MeasureTown(const Town& town, bool traceAllocations, bool twinAwake, Box2DTwin::Follow follow,
                       bool worldStats) {
  TownResult r;
  app::Options o = RunOptions(town.scene);
  o.autoplay = true;
  app::Session session;
  if (!session.Open(o, &r.error)) return r;
  engine::Scene& scene = session.scene();
  app::Autoplay bot(session);
  const auto warm = static_cast<long>(std::lround(town.warmup / kFrameDt));
  for (long i = 0; i < warm; ++i) {
    bot.Act();
    session.Frame(kFrameDt);
  }
  Box2DTwin twin(scene.physics(), twinAwake, follow);
  const int catches0 = Catches(session);
  if (traceAllocations) TraceAllocations(true);
  while (r.steps < town.steps) {
    bot.Act();  // the player, not the game: outside the measure
    const int64_t before = scene.time().fixedStepCount();
    const double beside0 = twin.besideSeconds(), twinStep0 = twin.stepSeconds();
    const uint64_t besideAllocations0 = twin.besideAllocations();
    const uint64_t a0 = Allocations();
    const auto t0 = Clock::now();
    session.Frame(kFrameDt);
    const auto t1 = Clock::now();
    r.allocations += Allocations() - a0 - (twin.besideAllocations() - besideAllocations0);
    // The copy that steps inside the game's steps is not the game's time.
    r.gameSeconds += std::chrono::duration<double>(t1 - t0).count() - (twin.besideSeconds() - beside0);
    twin.StepPending();
    r.box2dSeconds += twin.stepSeconds() - twinStep0;
    for (int64_t k = before; k < scene.time().fixedStepCount(); ++k) {
      if (follow == Box2DTwin::kEndPositions) r.box2dSeconds += twin.Step(scene.time().fixedDeltaTime());
      ++r.steps;
      int bodies = 0;
      r.gameAwake += AwakeBodies(scene.physics().world(), &bodies);
      r.moving += bodies;
      r.box2dAwake += twin.awakeCount();
      if (worldStats) AddWorldStats(scene.physics().world(), &r);
    }
  }
  if (traceAllocations) {
    TraceAllocations(false);
    std::printf("Allocation sites, %s, autoplay:\n%s\n", town.label.c_str(), AllocationSites(40).c_str());
  }
  r.catches = Catches(session) - catches0;
  r.ok = true;
  return r;
}

// The stick held one way from the start: the reaper runs into a wall and stays.
TownResult MeasureStick(int steps, bool traceAllocations) {
  TownResult r;
  app::Options o = RunOptions("");
  app::Session session;
  if (!session.Open(o, &r.error)) return r;
  engine::Scene& scene = session.scene();
  app::Script script({{{1.0f, 0.0f}, 0.0}}, {}, {});
  const auto warm = static_cast<long>(std::lround(30.0 / kFrameDt));
  for (long i = 0; i < warm; ++i) {
    script.Apply(session);
    session.Frame(kFrameDt);
  }
  const int catches0 = Catches(session);
  if (traceAllocations) TraceAllocations(true);
  while (r.steps < steps) {
    script.Apply(session);
    const int64_t before = scene.time().fixedStepCount();
    const uint64_t a0 = Allocations();
    const auto t0 = Clock::now();
    session.Frame(kFrameDt);
    r.gameSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    r.allocations += Allocations() - a0;
    r.steps += static_cast<int>(scene.time().fixedStepCount() - before);
  }
  if (traceAllocations) {
    TraceAllocations(false);
    std::printf("Allocation sites, stick held:\n%s\n", AllocationSites(40).c_str());
  }
  r.catches = Catches(session) - catches0;
  r.ok = true;
  return r;
}

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string SelfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

struct FirstFrame {
  bool ok = false;
  std::string error;
  double coldMs = 0.0;
  double warmMs = 0.0;  // median of the runs after the first
  // Of a median run: the program's start, the scene and font, the window, the first frame.
  std::array<double, 4> parts{};
};

// Each run is a fresh process that opens the window as the game does and
// reports the moment its first frame was presented.
FirstFrame MeasureFirstFrame(int runs) {
  FirstFrame f;
  char dir[] = "/tmp/soulrope-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    f.error = "no temporary folder";
    return f;
  }
  const std::string tmp = dir;
  {
    Xvfb x(tmp + "/xvfb.log");
    if (!x.ok()) {
      f.error = x.error();
    } else {
      std::vector<double> ms;
      std::vector<std::array<double, 4>> parts;
      for (int i = 0; i < runs; ++i) {
        const int64_t start = MonotonicNs();
        // A shader cache of the run's own: the first run finds it empty.
        ProcessResult p = RunProcess({SelfPath(), "--first-frame-child"},
                                     {"DISPLAY=" + x.display(), "MESA_SHADER_CACHE_DIR=" + tmp + "/shaders",
                                      "XDG_CACHE_HOME=" + tmp, "XDG_DATA_HOME=" + tmp},
                                     tmp + "/game.log");
        long long at = 0, inMain = 0, loaded = 0, opened = 0;
        if (p.status != 0 ||
            std::sscanf(p.out.c_str(), "first frame %lld main %lld loaded %lld window %lld", &at, &inMain, &loaded,
                        &opened) != 4) {
          f.error = "the window did not open: " + p.out;
          break;
        }
        ms.push_back(static_cast<double>(at - start) / 1e6);
        parts.push_back({static_cast<double>(inMain - start) / 1e6, static_cast<double>(loaded - inMain) / 1e6,
                         static_cast<double>(opened - loaded) / 1e6, static_cast<double>(at - opened) / 1e6});
      }
      if (f.error.empty() && !ms.empty()) {
        f.coldMs = ms.front();
        std::vector<double> warm(ms.begin() + (ms.size() > 1 ? 1 : 0), ms.end());
        std::sort(warm.begin(), warm.end());
        f.warmMs = warm[warm.size() / 2];
        // The parts of the run closest to the median.
        size_t best = parts.size() > 1 ? 1 : 0;
        for (size_t i = best; i < ms.size(); ++i)
          if (std::fabs(ms[i] - f.warmMs) < std::fabs(ms[best] - f.warmMs)) best = i;
        f.parts = parts[best];
        f.ok = true;
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return f;
}

struct Headless {
  bool ok = false;
  double seconds = 0.0;
};

Headless MeasureHeadless(double gameSeconds) {
  Headless h;
#ifdef SOULROPE_BINARY
  ProcessResult p = RunProcess({SOULROPE_BINARY, "--headless", "--autoplay", "--seconds",
                                std::to_string(static_cast<int>(gameSeconds)), "--seed", "1", "--memory-prefs"});
  h.ok = p.status == 0;
  h.seconds = p.seconds;
#endif
  return h;
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void Row(const std::string& measure, const std::string& goal, const std::string& now) {
  std::printf("| %s | %s | %s |\n", measure.c_str(), goal.c_str(), now.c_str());
}

void PrintFirstFrame(const FirstFrame& frame) {
  Row("first presented frame in a window (Xvfb)", "<= 150 ms",
      frame.ok ? Fixed(frame.warmMs, 0) + " ms (start " + Fixed(frame.parts[0], 0) + ", scene beside the video start " +
                     Fixed(frame.parts[1], 0) + ", window after it " + Fixed(frame.parts[2], 0) + ", frame " +
                     Fixed(frame.parts[3], 0) + "; " + Fixed(frame.coldMs, 0) + " ms with an empty shader cache)"
               : "not measured: " + frame.error);
}

struct Args {
  std::vector<Town> towns;
  int steps = 6000;
  bool window = true;
  bool headless = true;
  bool sites = false;
  bool twinAwake = false;
  bool onlyFrame = false;  // the first frame alone, nothing of the step measures
  bool worldStats = false;
  Box2DTwin::Follow follow = Box2DTwin::kSameCalls;
  int frameRuns = 6;
  double headlessSeconds = 1200.0;
};

bool ParseArgs(int argc, char** argv, Args* a) {
  a->towns.push_back({"default town", "", 0, 120.0, 0});
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (s == "--town" && value(&v) && v.find('=') != std::string::npos) {
      Town t;
      t.humans = std::atoi(v.substr(0, v.find('=')).c_str());
      t.scene = v.substr(v.find('=') + 1);
      if (t.humans <= 0) return false;
      a->towns.push_back(t);
    } else if (s == "--steps" && value(&v) && std::atoi(v.c_str()) > 0) {
      a->steps = std::atoi(v.c_str());
    } else if (s == "--headless-seconds" && value(&v) && std::atof(v.c_str()) > 0.0) {
      a->headlessSeconds = std::atof(v.c_str());
    } else if (s == "--no-window") {
      a->window = false;
    } else if (s == "--no-headless") {
      a->headless = false;
    } else if (s == "--allocation-sites") {
      a->sites = true;
    } else if (s == "--box2d-awake") {
      a->twinAwake = true;
    } else if (s == "--first-frame-only") {
      a->onlyFrame = true;
    } else if (s == "--frame-runs" && value(&v) && std::atoi(v.c_str()) > 1) {
      a->frameRuns = std::atoi(v.c_str());
    } else if (s == "--world-stats") {
      a->worldStats = true;
    } else if (s == "--box2d-end-positions") {
      a->follow = Box2DTwin::kEndPositions;
    } else {
      return false;
    }
  }
  // Every human starts walking at once and pauses at about the same time: a
  // bigger town first runs long enough for the crowd to fall out of step, then
  // is measured over a whole walk and pause (3 to 5 s each).
  for (Town& t : a->towns) {
    if (t.humans == 0) {
      t.steps = a->steps;
      continue;
    }
    t.label = std::to_string(t.humans) + " humans";
    t.warmup = 40.0;
    t.steps = 500;
  }
  return true;
}

}  // namespace

int FirstFrameChild() {
  const int64_t main = MonotonicNs();
  app::Options o;
  o.memoryPrefs = true;
  o.seedGiven = true;
  o.seed = 1;
  app::Session session;
  view::TextAtlas font;
  // Opened as the game opens its window: the scene and the font load while the video system starts.
  int64_t loaded = 0;
  app::WindowGame game(session, o);
  if (app::OpenWhileLoading(game, font, [&](std::string* error) {
        const int status = session.Open(o, error) && font.LoadFile(SOULROPE_FONT, error) ? 0 : 1;
        loaded = MonotonicNs();
        return status;
      }) != 0) {
    std::printf("error (above)\n");
    return 1;
  }
  const int64_t opened = MonotonicNs();
  if (!game.Step()) {
    std::printf("error no frame\n");
    return 1;
  }
  // The moment of the first frame, then where the time went before it (the
  // scene loads beside the window's start: "window" is what is left after it).
  std::printf("first frame %lld main %lld loaded %lld window %lld\n", static_cast<long long>(MonotonicNs()),
              static_cast<long long>(main), static_cast<long long>(loaded), static_cast<long long>(opened));
  std::fflush(stdout);
  return 0;
}

int RunTable(int argc, char** argv) {
  Args args;
  if (!ParseArgs(argc, argv, &args)) {
    std::fprintf(stderr,
                 "usage: soulrope_bench [--town HUMANS=SCENE]... [--steps N] [--headless-seconds S] [--no-window] "
                 "[--no-headless] [--allocation-sites] [--box2d-awake] [--box2d-end-positions]\n"
                 "       [--frame-runs N] [--world-stats]\n"
                 "       soulrope_bench --first-frame-only [--frame-runs N]\n"
                 "       soulrope_bench --micro [Google Benchmark options]\n");
    return 2;
  }
  if (args.onlyFrame) {
    std::fprintf(stderr, "soulrope_bench: first frame, %d runs...\n", args.frameRuns);
    const FirstFrame frame = MeasureFirstFrame(args.frameRuns);
    if (!frame.ok) {
      std::fprintf(stderr, "soulrope_bench: first frame not measured: %s\n", frame.error.c_str());
      return 1;
    }
    PrintFirstFrame(frame);
    return 0;
  }
  std::vector<TownResult> towns;
  for (const Town& t : args.towns) {
    std::fprintf(stderr, "soulrope_bench: %s, %d steps...\n", t.label.c_str(), t.steps);
    towns.push_back(MeasureTown(t, args.sites && t.humans == 0, args.twinAwake, args.follow, args.worldStats));
    if (!towns.back().ok) {
      std::fprintf(stderr, "soulrope_bench: %s: %s\n", t.label.c_str(), towns.back().error.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "soulrope_bench: stick held...\n");
  TownResult stick = MeasureStick(args.steps, args.sites);
  if (!stick.ok) {
    std::fprintf(stderr, "soulrope_bench: stick held: %s\n", stick.error.c_str());
    return 1;
  }
  Headless headless;
  if (args.headless) {
    std::fprintf(stderr, "soulrope_bench: headless autoplay, %g s...\n", args.headlessSeconds);
    headless = MeasureHeadless(args.headlessSeconds);
  }
  FirstFrame frame;
  if (args.window) {
    std::fprintf(stderr, "soulrope_bench: first frame, %d runs...\n", args.frameRuns);
    frame = MeasureFirstFrame(args.frameRuns);
  }

  std::printf("| measure | goal | now |\n|---|---|---|\n");
  for (size_t i = 0; i < towns.size(); ++i) {
    const TownResult& r = towns[i];
    const Town& t = args.towns[i];
    Row(std::string("(game - Box2D") + (args.twinAwake ? " kept awake" : "") +
            (args.follow == Box2DTwin::kEndPositions ? " to the game's end positions" : " with the game's calls") +
            ") / Box2D, " + t.label,
        i == 0 ? "<= 0.5" : "",
        Fixed(r.ratio(), 2) + " (" + Fixed(r.gameUs(), 1) + " us vs " + Fixed(r.box2dUs(), 1) + " us a step)");
  }
  for (size_t i = 1; i < towns.size(); ++i)
    Row("us per step, " + args.towns[i].label, args.towns[i].humans >= 10000 ? "<= 10000" : "",
        Fixed(towns[i].gameUs(), 0) + " (Box2D alone " + Fixed(towns[i].box2dUs(), 0) + ")");
  std::string awake;
  for (size_t i = 0; i < towns.size(); ++i)
    awake += (awake.empty() ? "" : ", ") + Fixed(towns[i].gameAwake / towns[i].steps, 0) + " / " +
             Fixed(towns[i].box2dAwake / towns[i].steps, 0) + " of " + Fixed(towns[i].moving / towns[i].steps, 0);
  Row("bodies awake after a step, game / Box2D alone", "", awake);
  if (args.worldStats) {
    std::string stats;
    for (size_t i = 0; i < towns.size(); ++i) {
      const TownResult& r = towns[i];
      const double per = r.moving > 0.0 ? 1.0 / r.moving : 0.0;
      stats += (stats.empty() ? "" : "; ") + args.towns[i].label + ": " + Fixed(r.contacts * per, 2) + " / " +
               Fixed(r.touching * per, 2) + " / " + Fixed(r.touchingStatic * per, 2) + ", tree " +
               Fixed(r.treeHeight / r.steps, 1);
    }
    Row("contacts per moving body: boxes overlapping / touching / touching a static body", "", stats);
  }
  std::string perHuman;
  for (size_t i = 1; i < towns.size(); ++i)
    perHuman += (perHuman.empty() ? "" : ", ") + Fixed(towns[i].gameUs() * 1000.0 / args.towns[i].humans, 0) +
                " at " + std::to_string(args.towns[i].humans);
  if (!perHuman.empty()) Row("ns per human per step", "largest within 1.3x of 1000", perHuman);
  Row("heap allocations per step, stick held", "0",
      Fixed(static_cast<double>(stick.allocations) / stick.steps, 2));
  const TownResult& play = towns.front();
  Row("heap allocations per step, autoplay", "<= 1 per catch",
      Fixed(static_cast<double>(play.allocations) / play.steps, 2) + " (" +
          (play.catches ? Fixed(static_cast<double>(play.allocations) / play.catches, 1) : std::string("-")) +
          " per catch, " + std::to_string(play.catches) + " catches)");
  if (args.headless)
    Row("headless speed, " + Fixed(args.headlessSeconds, 0) + " s autoplay", ">= 500x real time",
        headless.ok ? Fixed(args.headlessSeconds / headless.seconds, 0) + "x (" + Fixed(headless.seconds, 2) + " s)"
                    : std::string("did not run"));
  if (args.window) PrintFirstFrame(frame);
  return 0;
}

}  // namespace bench
