// Running the soulrope program itself from a test (its path comes in
// SOULROPE_BINARY): what it printed, how it exited and its summary line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

#include "tests/TempDir.h"

extern char** environ;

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

// Runs the game with exactly `args`, no shell in between (so nothing needs
// quoting), and collects everything it wrote to stdout and stderr. A run
// longer than `limitSeconds` is killed and fails the test.
inline RunResult RunGame(const std::vector<std::string>& args, int limitSeconds = kRunLimitSeconds) {
  RunResult r;
#ifdef SOULROPE_BINARY
  const std::string binary = SOULROPE_BINARY;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Both pipes close on exec, so the game holds only the ends it was given.
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return r;
  }
  if (pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << binary << ": " << std::strerror(spawned);
    close(outPipe[0]);
    close(errPipe[0]);
    return r;
  }

  // Read both as they come: a game that fills one pipe while we wait on the
  // other would never finish.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  for (int open = 2; open > 0;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the game ran longer than " << limitSeconds << " s and was killed: " << Joined(args);
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);

  int st = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
  }
  r.status = (waited == pid && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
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
