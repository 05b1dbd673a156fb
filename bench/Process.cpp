/*
 * Starts child programs with posix_spawn and reaps them with waitpid. A one-off run blocks its
 * caller: the child's stdout is drained through a pipe to its end, and only then is the exit
 * status collected. The X server instead keeps running after its constructor, which waits just for
 * the display number, and the destructor ends it.
 */
#include "bench/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace bench {

namespace {

// Compares names up to and including '=', so an extra "HOME=/x" replaces "HOME=/y" but leaves
// "HOMEPATH=/z" alone. The result points into `storage`, which must outlive the spawn.
std::vector<char*> Env(const std::vector<std::string>& extra, std::vector<std::string>& storage) {
  storage.clear();
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool replaced = false;
    for (const std::string& x : extra)
      if (kv.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    if (!replaced) storage.push_back(kv);
  }
  for (const std::string& x : extra) storage.push_back(x);
  // Pointers are taken only once `storage` is complete, since a growing vector moves its strings.
  std::vector<char*> out;
  for (std::string& s : storage) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& errPath) {
  ProcessResult r;
  int out[2];
  if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate doesn't inherit close-on-exec, so the child keeps its stdout while both original
  // pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (!errPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<std::string> storage;
  std::vector<char*> envp = Env(env, storage);
  std::vector<char*> args = Argv(argv);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read loop would never see end of file.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return r;
  }
  char buf[4096];
  // Drained before waitpid: a child that fills the pipe blocks until someone reads, and so would
  // never exit.
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      r.out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int st = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // Exit code 2 gives 2; death by a signal gives -1.
  r.status = (waited == pid && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  return r;
}

Xvfb::Xvfb(const std::string& logPath) {
  int fd[2];
  if (pipe2(fd, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  // The server writes the display it took to this descriptor once it is ready.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "720x1280x24", "-nolisten", "tcp",
                                   "+extension", "GLX"};
  std::vector<char*> args = Argv(argv);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fd[1]);
  if (spawned != 0) {
    close(fd[0]);
    error_ = "Xvfb is not installed";
    return;
  }
  // Kept before the wait below, so the destructor also ends a server that never reports a display.
  pid_ = pid;
  std::string text;
  pollfd p{fd[0], POLLIN, 0};
  // The newline marks the number as complete, as "12\n" may arrive in pieces. The ten seconds
  // apply to each wait, not to the total.
  while (text.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[64];
    ssize_t n = read(fd[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd[0]);
  if (text.find('\n') == std::string::npos) {
    error_ = "Xvfb did not start";
    return;
  }
  display_ = std::stoi(text);
}

Xvfb::~Xvfb() {
  // Without a child pid_ is still -1, and kill(-1) would signal every process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int st = 0;
  while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace bench
