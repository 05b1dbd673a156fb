// Running another program from a test: no shell in between (so nothing needs
// quoting), both of its outputs collected, and a hung run killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace test {

struct ProcessResult {
  int status = -1;   // exit status; -1 when it did not exit normally
  int signal = 0;    // the signal that ended it, if one did
  bool timedOut = false;
  std::string out, err;
  std::string failure;  // why it could not be run or read, if it could not
};

// Runs `argv` (argv[0] is the program's path), after `setup` has run in the
// child (limits, capabilities; false ends the child with 126), and collects
// what it prints. A program still running after `timeout` is killed and
// reported as timed out.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::function<bool()>& setup = {},
                                std::chrono::seconds timeout = std::chrono::seconds(120)) {
  ProcessResult r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Both pipes close on exec, so the program holds only the ends it was given.
  int outPipe[2], errPipe[2];
  if (argv.empty() || pipe2(outPipe, O_CLOEXEC) != 0) {
    r.failure = argv.empty() ? "nothing to run" : std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    r.failure = std::string("pipe: ") + std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  pid_t pid = -1;
  if (setup) {
    pid = fork();
    if (pid == 0) {
      dup2(outPipe[1], STDOUT_FILENO);
      dup2(errPipe[1], STDERR_FILENO);
      if (!setup()) {
        static const char kMessage[] = "test set-up failed in the child\n";
        ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        static_cast<void>(ignored);
        _exit(126);
      }
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid < 0) r.failure = std::string("fork: ") + std::strerror(errno);
  } else {
    // Without set-up in the child, spawn: cheaper than a fork of a large
    // (sanitized) test process.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid = -1;
      r.failure = "cannot run " + argv[0] + ": " + std::strerror(spawned);
    }
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return r;
  }

  // Read both as they come: a program that fills one pipe while we wait on
  // the other would never finish.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  for (int open = 2; open > 0;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      r.failure = std::string("poll: ") + std::strerror(errno);
      kill(pid, SIGKILL);  // never left running while we wait for it below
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
  if (waited == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (waited == pid && WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  return r;
}

}  // namespace test
