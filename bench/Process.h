// Running other programs from the benchmarks: no shell, output collected.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ProcessResult {
  int status = -1;  // exit status; -1 when it did not exit normally or could not start
  std::string out;
  double seconds = 0.0;  // wall time from just before the start to the exit
};

// Runs `argv` with `env` added to this process's environment; what it writes to
// stderr goes to `errPath` when one is given.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         const std::string& errPath = "");

// An X server of its own for the window measurements, on a display it picks.
class Xvfb {
 public:
  // The server's own messages go to `logPath`.
  explicit Xvfb(const std::string& logPath);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool ok() const { return display_ >= 0; }
  std::string display() const {
    std::string d(1, ':');
    return d.append(std::to_string(display_));
  }
  const std::string& error() const { return error_; }

 private:
  int pid_ = -1;
  int display_ = -1;
  std::string error_;
};

}  // namespace bench
