/*
 * Checks the engine logger through its public calls: nothing recorded while off, parts joined into
 * one line, and output to memory or a file. Each test builds its own Log, picks a sink with
 * ToMemory or ToFile, logs, then compares the recorded lines with exact text, from Lines for
 * memory or ReadLines for a file. File tests hold their path in a TempPath declared before the
 * Log, so the log is destroyed before the file is removed. The user number format lives outside
 * the Log, so the test that changes it must put it back.
 */
#include "engine/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace log_test {

using engine::Log;
using engine::Vec2;
using engine::Vec3;

// A fresh path in the temp directory, removed with the object.
class TempPath {
 public:
  // The tag separates tests and the process id separates parallel runs. An unset or empty TMPDIR
  // falls back to /tmp, and a leftover file with the same name is removed first.
  explicit TempPath(const char* tag) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/soulrope_log_" + tag + "_" +
            std::to_string(getpid()) + ".txt";
    std::remove(path_.c_str());
  }
  ~TempPath() { std::remove(path_.c_str()); }
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

// Strips the newline from each line; a file that can't be opened gives an empty vector.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only tests whether the call would compile, so unsupported types can be asserted on without
// breaking the build.
template <class... Parts>
concept Loggable = requires(Log& log, const Parts&... parts) { log.InfoParts(parts...); };

static_assert(Loggable<const char*, std::string, std::string_view, char, bool>);
static_assert(Loggable<float, int, long, long long, unsigned, size_t, Vec2, Vec3>);
static_assert(!Loggable<double>, "doubles must be converted explicitly");
static_assert(!Loggable<int, long double>);
static_assert(!Loggable<std::vector<int>>);

TEST(Log, OffWritesNothingAndSkipsArguments) {
  Log log;
  EXPECT_FALSE(log.On());
  int evaluated = 0;
  auto sideEffect = [&] { return ++evaluated; };
  // The macro must test the log before evaluating its arguments, so the counter stays 0 here.
  SR_LOG(log, "count ", sideEffect());
  EXPECT_EQ(evaluated, 0);

  log.ToMemory();
  log.Off();  // off again after being on
  SR_LOG(log, "count ", sideEffect());
  log.Info("plain");
  log.Error("bad");
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(log.Lines().empty());

  log.ToMemory();
  SR_LOG(log, "count ", sideEffect());
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"count 1"});
}

TEST(Log, PartsAreJoinedIntoOneLine) {
  Log log;
  log.ToMemory();
  const char* cstr = "c";
  std::string str = "s";
  std::string_view view = "v";
  const char* null = nullptr;
  // A null C string adds nothing: the line ends at the '!'.
  log.InfoParts("lit", cstr, str, view, '!', null);
  log.InfoParts(1.5f, ' ', -3, ' ', 4L, ' ', -5LL, ' ', 6u, ' ', static_cast<size_t>(7));
  log.InfoParts(true, '/', false);
  log.InfoParts("at ", Vec2(0.5f, -1.0f), " look ", Vec3(0.0f, 90.0f, 0.0f));
  // Floats keep seven significant digits, so 12345678 becomes 1.234568E+07.
  log.InfoParts(12345678.0f, ' ', 0.00001f);
  // No parts still makes a line, the empty last entry below.
  log.InfoParts();
  const std::vector<std::string> expected = {
      "litcsv!",
      "1.5 -3 4 -5 6 7",
      "True/False",
      "at (0.50, -1.00) look (0.00, 90.00, 0.00)",
      "1.234568E+07 1E-05",
      "",
  };
  EXPECT_EQ(log.Lines(), expected);
}

TEST(Log, NumbersFollowTheUserFormat) {
  const engine::NumberFormat saved = engine::UserNumberFormat();
  // The first string replaces the decimal point and the second the minus sign, so -2.5 reads ~2,5.
  engine::SetUserNumberFormat({",", "~"});
  Log log;
  log.ToMemory();
  log.InfoParts(-2.5f, ' ', -4, ' ', Vec2(-0.5f, 1.0f));
  // Restored before the check, so a failure can't leak the format into later tests. The line must
  // already hold its final text by now.
  engine::SetUserNumberFormat(saved);
  // Vectors stay machine-readable whatever the user's format.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"~2,5 ~4 (-0.50, 1.00)"});
}

TEST(Log, MemoryKeepsErrorsWithPrefixUntilCleared) {
  Log log;
  log.ToMemory();
  log.Info("one");
  log.Error("two");
  // Info text passes through unchanged, even when it looks like an error line.
  log.Info("error: three");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"one", "error: two", "error: three"}));
  log.Clear();
  EXPECT_TRUE(log.Lines().empty());
  log.Info("four");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"four"});
}

TEST(Log, FileSinkWritesLinesOnFlushAndTruncates) {
  TempPath path("file");
  {
    // The inner scope closes this stream before the log opens the same path.
    std::ofstream old(path.str());
    old << "stale line from last run\n";
  }
  Log log;
  std::string error = "untouched";
  ASSERT_TRUE(log.ToFile(path.str(), &error));
  EXPECT_TRUE(log.On());
  log.Info("hello");
  SR_LOG(log, "pos ", Vec3(1.0f, 2.0f, 3.0f), " n ", 3);
  log.Flush();
  EXPECT_EQ(ReadLines(path.str()),
            (std::vector<std::string>{"hello", "pos (1.00, 2.00, 3.00) n 3"}));

  log.Error("boom");  // reaches the file without an explicit Flush
  EXPECT_EQ(ReadLines(path.str()).back(), "error: boom");

  log.Info("last");
  // Off has to write out pending lines, as no Flush follows "last".
  log.Off();
  EXPECT_EQ(ReadLines(path.str()).back(), "last");
  EXPECT_TRUE(log.Lines().empty());  // memory is a separate sink
}

TEST(Log, DestructionFlushesTheFile) {
  TempPath path("dtor");
  {
    Log log;
    ASSERT_TRUE(log.ToFile(path.str(), nullptr));
    log.Info("kept");
  }
  EXPECT_EQ(ReadLines(path.str()), std::vector<std::string>{"kept"});
}

TEST(Log, ToFileFailureNamesPathAndKeepsTheOldSink) {
  TempPath notADir("notadir");
  { std::ofstream(notADir.str()) << "x"; }
  // A path below a regular file can't be created, even by root.
  const std::string bad = notADir.str() + "/log.txt";

  Log log;
  log.ToMemory();
  std::string error;
  EXPECT_FALSE(log.ToFile(bad, &error));
  EXPECT_NE(error.find(bad), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // The message must be over 10 characters longer than the path, leaving room for a reason.
  EXPECT_GT(error.size(), bad.size() + 10) << "expected a reason: " << error;
  EXPECT_FALSE(log.ToFile(bad, nullptr));

  ASSERT_TRUE(log.On());
  log.Info("still here");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"still here"});
}

TEST(Log, ConcurrentErrorsStayWholeLines) {
  constexpr int kPerThread = 2000;
  const std::string a(120, 'a');
  const std::string b(120, 'b');
  TempPath path("threads");

  struct Sink {
    const char* name;
    bool file;
  };
  for (Sink sink : {Sink{"memory", false}, Sink{"file", true}}) {
    SCOPED_TRACE(sink.name);
    Log log;
    if (sink.file) {
      ASSERT_TRUE(log.ToFile(path.str(), nullptr));
    } else {
      log.ToMemory();
    }
    auto writer = [&log](const std::string& text) {
      for (int i = 0; i < kPerThread; ++i) log.Error(text);
    };
    // std::cref avoids copying the string into the thread; both strings outlive the joins.
    std::thread t1(writer, std::cref(a));
    std::thread t2(writer, std::cref(b));
    t1.join();
    t2.join();
    log.Flush();

    std::vector<std::string> lines = sink.file ? ReadLines(path.str()) : log.Lines();
    // Two writers of 2000 lines give 4000; a lost or split line changes this count.
    ASSERT_EQ(lines.size(), 2u * kPerThread);
    int countA = 0;
    int countB = 0;
    for (const std::string& line : lines) {
      if (line == "error: " + a) {
        ++countA;
      } else if (line == "error: " + b) {
        ++countB;
      } else {
        ADD_FAILURE() << "torn line: " << line;
        break;
      }
    }
    EXPECT_EQ(countA, kPerThread);
    EXPECT_EQ(countB, kPerThread);
  }
}

}  // namespace log_test
