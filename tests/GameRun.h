// Running the soulrope program itself from a test (its path comes in
// SOULROPE_BINARY): what it printed, how it exited and its summary line.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/ChildProcess.h"
#include "tests/TempDir.h"

// For tests that only make sense against the real program.
#ifdef SOULROPE_BINARY
#define SKIP_WITHOUT_BINARY() static_cast<void>(0)
#else
#define SKIP_WITHOUT_BINARY() GTEST_SKIP() << "SOULROPE_BINARY is not defined"
#endif

namespace test {

#ifdef SOULROPE_BINARY
constexpr bool kHaveBinary = true;
#else
constexpr bool kHaveBinary = false;
#endif

// A run of the game that takes longer than this has hung: it is killed and
// the test fails, well within the test's own timeout.
constexpr int kRunLimitSeconds = 240;

struct RunResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Turns off the leak check of sanitized games this process starts from now on,
// for runs where it cannot work (under a tracer) or cannot tell (the GL
// driver's allocations outlive its modules).
inline bool NoLeakCheckInChildren() {
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(old ? old : "") + (old && *old ? ":" : "") + "detect_leaks=0";
  return setenv("ASAN_OPTIONS", options.c_str(), 1) == 0;
}

// The arguments as one line, for failure messages.
inline std::string Joined(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

// Runs the game with exactly `args` and collects everything it wrote to
// stdout and stderr. A run longer than `limitSeconds` is killed and fails the
// test.
inline RunResult RunGame(const std::vector<std::string>& args, int limitSeconds = kRunLimitSeconds) {
  RunResult r;
#ifdef SOULROPE_BINARY
  std::vector<std::string> argv{SOULROPE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult p = RunProcess(argv, {}, std::chrono::seconds(limitSeconds));
  if (!p.failure.empty()) ADD_FAILURE() << p.failure << ": " << Joined(args);
  if (p.timedOut) ADD_FAILURE() << "the game ran longer than " << limitSeconds << " s and was killed: " << Joined(args);
  r.status = p.status;
  r.out = std::move(p.out);
  r.err = std::move(p.err);
#else
  ADD_FAILURE() << "built without SOULROPE_BINARY, the path of the game to run";
  static_cast<void>(args);
  static_cast<void>(limitSeconds);
#endif
  return r;
}

// The summary line of a headless run with `args`, parsed. When the game fails
// or prints no summary, the test fails with what it wrote and this is null.
// `err`, if given, receives what the game wrote to stderr.
inline nlohmann::json Summary(std::vector<std::string> args, std::string* err = nullptr) {
  args.insert(args.begin(), "--headless");
  const RunResult r = RunGame(args);
  if (err) *err = r.err;
  if (!kHaveBinary) return nullptr;
  if (r.status != 0) {
    ADD_FAILURE() << "the game exited with " << r.status << ": " << Joined(args) << "\nstdout: " << r.out
                  << "\nstderr: " << r.err;
    return nullptr;
  }
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) {
    ADD_FAILURE() << "no summary from " << Joined(args) << "\nstdout: " << r.out;
    return nullptr;
  }
  return j;
}

}  // namespace test
