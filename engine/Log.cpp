#include "engine/Log.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace engine {

namespace {

// Large enough that a busy frame's lines reach the disk in a few writes.
constexpr size_t kFileBufferSize = 64 * 1024;

constexpr std::string_view kErrorPrefix = "error: ";

}  // namespace

namespace log_detail {

void AppendUnsigned(std::string& out, unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu", v);
  out += buf;
}

}  // namespace log_detail

Log::Log() = default;

Log::~Log() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseFileLocked();
}

void Log::CloseFileLocked() {
  if (file_ == nullptr) return;
  std::fclose(file_);  // flushes
  file_ = nullptr;
  // Only now is the stream done with its buffer.
  fileBuffer_.clear();
  fileBuffer_.shrink_to_fit();
}

void Log::SetSinkLocked(Sink sink) {
  if (sink_ == Sink::kFile && sink != Sink::kFile) CloseFileLocked();
  sink_ = sink;
  on_.store(sink != Sink::kOff, std::memory_order_relaxed);
}

void Log::Off() {
  std::lock_guard<std::mutex> lock(mutex_);
  SetSinkLocked(Sink::kOff);
}

bool Log::ToFile(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reopening the current file truncates it; the old stream must have nothing
  // left to write at its old offset when it is closed afterwards.
  if (file_ != nullptr) std::fflush(file_);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    int err = errno;
    if (error != nullptr) {
      *error = "cannot open log file '" + path + "': " + std::generic_category().message(err);
    }
    return false;
  }
  std::vector<char> buffer(kFileBufferSize);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());

  CloseFileLocked();
  file_ = f;
  fileBuffer_ = std::move(buffer);  // moving a vector keeps its storage where setvbuf saw it
  SetSinkLocked(Sink::kFile);
  return true;
}

void Log::ToStderr() {
  std::lock_guard<std::mutex> lock(mutex_);
  SetSinkLocked(Sink::kStderr);
}

void Log::ToMemory() {
  std::lock_guard<std::mutex> lock(mutex_);
  SetSinkLocked(Sink::kMemory);
}

void Log::WriteLocked(std::string_view prefix, std::string_view line) {
  switch (sink_) {
    case Sink::kOff:
      return;
    case Sink::kMemory: {
      std::string s;
      s.reserve(prefix.size() + line.size());
      s.append(prefix).append(line);
      lines_.push_back(std::move(s));
      return;
    }
    case Sink::kFile:
      // An empty view may have a null data(), which fwrite must not see.
      if (!prefix.empty()) std::fwrite(prefix.data(), 1, prefix.size(), file_);
      if (!line.empty()) std::fwrite(line.data(), 1, line.size(), file_);
      std::fputc('\n', file_);
      return;
    case Sink::kStderr: {
      // stderr is unbuffered: one write per line keeps it whole next to other output.
      std::string s;
      s.reserve(prefix.size() + line.size() + 1);
      s.append(prefix).append(line).push_back('\n');
      std::fwrite(s.data(), 1, s.size(), stderr);
      return;
    }
  }
}

void Log::Info(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked({}, line);
}

void Log::Error(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked(kErrorPrefix, line);
  if (sink_ == Sink::kFile) std::fflush(file_);
}

std::vector<std::string> Log::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void Log::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void Log::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ == Sink::kFile) std::fflush(file_);
  if (sink_ == Sink::kStderr) std::fflush(stderr);
}

}  // namespace engine
