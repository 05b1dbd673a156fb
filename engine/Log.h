// The debug log: plain text lines to a file, stderr or memory.
//
// Game code guards every line with SR_LOG so that a disabled log costs one
// relaxed atomic load and never builds the line. Writes are serialised by a
// mutex because a worker thread reports its errors here too.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Math.h"
#include "engine/Text.h"

namespace engine {

namespace log_detail {

// What InfoParts takes. Doubles are left out on purpose: printed as float they
// would silently lose digits, printed in full they would not match the game's
// other numbers, so the caller converts explicitly.
template <class T>
concept Part = std::is_integral_v<T> || std::is_same_v<T, float> || std::is_same_v<T, Vec2> ||
               std::is_same_v<T, Vec3> ||
               (!std::is_arithmetic_v<T> && std::is_convertible_v<const T&, std::string_view>);

void AppendUnsigned(std::string& out, unsigned long long v);

template <Part T>
void AppendPart(std::string& out, const T& part) {
  if constexpr (std::is_same_v<T, bool>) {
    out += part ? "True" : "False";
  } else if constexpr (std::is_same_v<T, char>) {
    out += part;
  } else if constexpr (std::is_same_v<T, float>) {
    out += FormatFloat(part);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    out += FormatInt(static_cast<long long>(part));
  } else if constexpr (std::is_integral_v<T>) {
    AppendUnsigned(out, static_cast<unsigned long long>(part));
  } else if constexpr (std::is_same_v<T, Vec2>) {
    out += FormatVec2(part);
  } else if constexpr (std::is_same_v<T, Vec3>) {
    out += FormatVec3(part);
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (part != nullptr) out += part;
  } else {
    out += std::string_view(part);
  }
}

}  // namespace log_detail

// `text` made safe to print as one line: line breaks, tabs, escape sequences and
// other control characters (C0, DEL, C1) come out as \n, \r, \t, \xNN or \u00NN,
// and bytes that are not UTF-8 as \xNN. Everything else, backslashes included,
// is left as it is, so escaping twice changes nothing more.
std::string EscapeControls(std::string_view text);
// Whether EscapeControls would change `text`.
bool HasControls(std::string_view text);
// An error line as it is printed: escaped, and short enough to read even when a
// name or a value in it is a megabyte long: the start (the file, the object, the
// option) and the end (what was wrong) are kept around " ... ".
std::string ErrorLine(std::string_view text);

class Log {
 public:
  Log();  // off
  ~Log();  // flushes and closes a file sink
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Off();
  // Truncates and opens `path`. On failure returns false, sets *error (when
  // given) to one line naming the path and the reason, and keeps the old sink.
  bool ToFile(const std::string& path, std::string* error);
  void ToStderr();
  void ToMemory();  // lines kept until Clear(), for tests
  bool On() const { return on_.load(std::memory_order_relaxed); }

  void Info(std::string_view line);
  // Written as "error: " + line; a file sink is flushed so the line survives a crash.
  void Error(std::string_view line);

  // One Info line of the parts joined without separators: text as-is, float via
  // FormatFloat, integers via FormatInt, bool as "True"/"False", vectors via
  // FormatVec2/FormatVec3. Builds nothing when the log is off.
  template <class... Parts>
    requires(log_detail::Part<Parts> && ...)
  void InfoParts(const Parts&... parts) {
    if (!On()) return;
    std::string line;
    (log_detail::AppendPart(line, parts), ...);
    Info(line);
  }

  std::vector<std::string> Lines() const;  // memory sink contents, error prefix included
  void Clear();
  void Flush();

 private:
  enum class Sink { kOff, kFile, kStderr, kMemory };

  void WriteLocked(std::string_view prefix, std::string_view line);
  void CloseFileLocked();
  void SetSinkLocked(Sink sink);

  mutable std::mutex mutex_;
  std::atomic<bool> on_{false};
  Sink sink_ = Sink::kOff;
  std::FILE* file_ = nullptr;
  std::vector<char> fileBuffer_;
  std::vector<std::string> lines_;
};

}  // namespace engine

// Logs only when on; when off the arguments are not even evaluated.
#define SR_LOG(log, ...)                                \
  do {                                                  \
    auto& sr_log_ = (log);                              \
    if (sr_log_.On()) sr_log_.InfoParts(__VA_ARGS__);   \
  } while (0)
