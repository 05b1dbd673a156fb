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

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when it is not one.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  if (n == 2 && c < 0xC2) return 0;                      // overlong
  if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
  if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
  if (n == 4 && (c > 0xF4 || (c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
  return n;
}

// What to write instead of the sequence of `n` bytes at text[i]; empty to keep it.
void AppendEscaped(std::string& out, std::string_view text, size_t i, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (n == 0) {
    out.append("\\x").push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  } else if (n == 1 && (c < 0x20 || c == 0x7F)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out.append("\\x").push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
    const unsigned char d = static_cast<unsigned char>(text[i + 1]);  // C1 control, U+0080 to U+009F
    out.append("\\u00").push_back(kHex[d >> 4]);
    out.push_back(kHex[d & 15]);
  } else {
    out.append(text.substr(i, n));
  }
}

bool Plain(std::string_view text, size_t i, size_t n) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (n == 0) return false;
  if (n == 1) return c >= 0x20 && c != 0x7F;
  return !(n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
}

}  // namespace

bool HasControls(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    if (!Plain(text, i, n)) return true;
    i += n;
  }
  return false;
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    AppendEscaped(out, text, i, n);
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string ErrorLine(std::string_view text) {
  constexpr size_t kHead = 600, kTail = 400;
  std::string line = EscapeControls(text);
  if (line.size() <= kHead + kTail + 5) return line;
  // Cut between characters, never inside one.
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; };
  size_t head = kHead, tail = line.size() - kTail;
  while (head > 0 && continuation(head)) --head;
  while (tail < line.size() && continuation(tail)) ++tail;
  return line.substr(0, head) + " ... " + line.substr(tail);
}

void Log::Info(std::string_view line) {
  // One entry is one line, whatever names or values went into it.
  std::string escaped;
  if (HasControls(line)) line = escaped = EscapeControls(line);
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked({}, line);
}

void Log::Error(std::string_view line) {
  std::string escaped;
  if (HasControls(line)) line = escaped = EscapeControls(line);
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
