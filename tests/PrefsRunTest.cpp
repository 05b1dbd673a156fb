// The store as the player meets it, through the real game: what --prefs may
// point at, two copies of the game on one store, and a file-size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "engine/SqlitePrefs.h"
#include "tests/PrefsTools.h"
#include "tests/TempDir.h"

namespace prefs_run_test {

namespace fs = std::filesystem;
using nlohmann::json;
using prefs_tools::ProcessResult;

std::vector<std::string> Game(const std::string& prefs, std::vector<std::string> extra) {
  std::vector<std::string> args = {prefs_tools::GameBinary(), "--headless", "--prefs", prefs};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

json SummaryOf(const ProcessResult& r) { return json::parse(r.out, nullptr, /*allow_exceptions=*/false); }

// The lines of `text` that mention `what`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
  std::vector<std::string> out;
  for (const std::string& line : prefs_tools::Lines(text))
    if (line.find(what) != std::string::npos) out.push_back(line);
  return out;
}

// A store of this game holding a balance, closed.
bool MakeStore(const std::string& path, float currency) {
  engine::PrefsOpenResult r = engine::OpenSqlitePrefs(path);
  if (!r.problem.empty()) return false;
  r.prefs->SetFloat("Currency", currency);
  return true;
}

struct PathCase {
  const char* name;
  // Makes what `path` names, in `folder`; false when it cannot be made here.
  std::function<bool(const fs::path& folder, const std::string& path)> make;
  bool needsPermissions;  // only holds when root's override of file modes is dropped
  int exitCode;
  const char* phrase;  // in the one line about the store; "" when none is expected
  bool untouched;      // nothing in the folder may change
  float currency;      // the balance the run must show
};

// --prefs at anything: only a damaged store of this game is ever moved, and
// only what is no store at all stops the game (exit 2, one line).
TEST(PrefsRun, PrefsPathsAreUsedRefusedOrLeftAloneButNeverHarmed) {
  ASSERT_FALSE(prefs_tools::GameBinary().empty());
  const bool canDrop = prefs_tools::CanDropFileOverride();
  const PathCase cases[] = {
      {"a folder",
       [](const fs::path&, const std::string& path) {
         fs::create_directory(path);
         prefs_tools::WriteBytes(path + "/keep.txt", "keep me");
         return true;
       },
       false, 2, "is a directory, not a file; left it untouched", true, 0},
      {"a device node",
       [](const fs::path&, const std::string& path) {
         return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       false, 2, "is a character device, not a file; left it untouched", true, 0},
      {"a named pipe", [](const fs::path&, const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; },
       false, 2, "is a named pipe, not a file", true, 0},
      {"a copy of the town",
       [](const fs::path&, const std::string& path) {
         std::error_code ec;
         fs::copy_file(app::DefaultScenePath(), path, ec);
         return !ec;
       },
       false, 2, "is not an SQLite database, so not a store of this game; left it untouched", true, 0},
      {"another program's database",
       [](const fs::path&, const std::string& path) {
         prefs_tools::RunSql(path, "CREATE TABLE moz_places (url TEXT); INSERT INTO moz_places VALUES ('a');");
         return true;
       },
       false, 2, "is another program's SQLite database", true, 0},
      // What a crash right after creating the file leaves: nothing to lose.
      {"an empty file", [](const fs::path&, const std::string& path) { prefs_tools::WriteBytes(path, ""); return true; },
       false, 0, "", false, 0},
      {"a read-only store",
       [](const fs::path&, const std::string& path) { return MakeStore(path, 1234) && chmod(path.c_str(), 0444) == 0; },
       true, 0, "is read-only (permission denied); left it untouched; playing on from its saved progress", true,
       1234},
      {"an unreadable store",
       [](const fs::path&, const std::string& path) { return MakeStore(path, 1234) && chmod(path.c_str(), 0) == 0; },
       true, 0, "cannot be read (Permission denied); left it untouched", true, 0},
      {"a store in a read-only folder",
       [](const fs::path& folder, const std::string& path) {
         return MakeStore(path, 1234) && chmod(folder.c_str(), 0555) == 0;
       },
       true, 0, "cannot be written", true, 1234},
      {"a damaged store",
       [](const fs::path&, const std::string& path) {
         {
           engine::PrefsOpenResult r = engine::OpenSqlitePrefs(path);
           for (int i = 0; i < 1000; ++i) r.prefs->SetInt("key" + std::to_string(i), i);
         }
         std::string bytes = prefs_tools::ReadBytes(path);
         if (bytes.size() < 3 * 4096u) return false;
         std::memset(&bytes[4096], 0x5A, 2 * 4096);
         prefs_tools::WriteBytes(path, bytes);
         return true;
       },
       false, 0, "is corrupt", false, 0},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsPermissions && !canDrop) {
      std::printf("[  SKIPPED ROW ] %s: running as root, and root's override of file modes cannot be dropped here\n",
                  c.name);
      continue;
    }
    test::TempDir dir;
    const fs::path folder = dir.path() / "saves";
    fs::create_directory(folder);
    const std::string path = (folder / "prefs.db").string();
    if (!c.make(folder, path)) {
      std::printf("[  SKIPPED ROW ] %s: cannot be made here (%s)\n", c.name, std::strerror(errno));
      continue;
    }
    const std::string damaged = c.untouched ? "" : prefs_tools::ReadBytes(path);
    const auto before = prefs_tools::FolderState(folder);

    const ProcessResult r =
        prefs_tools::RunProcess(Game(path, {"--seconds", "0.1", "--seed", "1"}), prefs_tools::DropFileOverride);
    chmod(folder.c_str(), 0700);  // so the folder can be looked at and removed
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.exitCode) << r.err;
    const std::vector<std::string> lines = LinesWith(r.err, "preferences store " + path);
    if (*c.phrase == '\0') {
      EXPECT_TRUE(lines.empty()) << r.err;
    } else if (lines.size() != 1u) {
      ADD_FAILURE() << "expected one line about the store: " << r.err;
    } else {
      EXPECT_NE(lines[0].find(c.phrase), std::string::npos) << lines[0];
    }
    if (c.exitCode == 2) {
      EXPECT_EQ(prefs_tools::Lines(r.err).size(), 1u) << "one line, and only one: " << r.err;
      EXPECT_EQ(r.err.rfind("soulrope: --prefs: preferences store " + path + " ", 0), 0u) << r.err;
      EXPECT_EQ(r.out, "");
    } else {
      const json summary = SummaryOf(r);
      EXPECT_TRUE(summary.is_object()) << r.out;
      if (summary.is_object()) {
        EXPECT_EQ(summary["currency"].get<float>(), c.currency);
      }
    }
    if (c.untouched) {
      const auto after = prefs_tools::FolderState(folder);
      EXPECT_TRUE(after == before) << "changed:" << prefs_tools::Changed(before, after);
    }
    if (!damaged.empty()) {
      // The damaged file is kept, byte for byte, and a fresh store replaced it.
      bool kept = false;
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("prefs.db.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos)
          kept = kept || prefs_tools::ReadBytes(entry.path().string()) == damaged;
      }
      EXPECT_TRUE(kept) << "the damaged store was not kept as it was";
    }
    if (c.exitCode == 0 && !c.untouched) {
      engine::PrefsOpenResult reopened = engine::OpenSqlitePrefs(path);
      EXPECT_EQ(reopened.problem, "");
      EXPECT_TRUE(reopened.prefs->HasKey("Currency") && reopened.prefs->HasKey("RopeUpg"))
          << "the run did not save its defaults";
    }
  }
}

// Arguments that press C (1000 currency each) `presses` times, 0.1 s apart.
std::vector<std::string> Presses(int presses) {
  std::vector<std::string> args;
  for (int i = 0; i < presses; ++i) {
    char down[32], up[32];
    std::snprintf(down, sizeof down, "c@%.2f", 0.1 + 0.1 * i);
    std::snprintf(up, sizeof up, "none@%.2f", 0.15 + 0.1 * i);
    args.insert(args.end(), {"--keys", down, "--keys", up});
  }
  return args;
}

// Two copies of the game on one store, each earning 500 x 1000. Without a
// guard each saves its own total over the other's and the store silently ends
// at 500,000. The second copy must say so and keep its progress in memory;
// the store ends with exactly what the first one saved.
TEST(PrefsRun, TwoCopiesOfTheGameNeverSaveOverEachOther) {
  ASSERT_FALSE(prefs_tools::GameBinary().empty());
  test::TempDir dir;
  const std::string path = dir / "prefs.db";
  std::vector<std::string> extra = {"--seconds", "50.2", "--seed", "1"};
  const std::vector<std::string> presses = Presses(500);
  extra.insert(extra.end(), presses.begin(), presses.end());

  ProcessResult first, second;
  std::thread firstRun([&]() { first = prefs_tools::RunProcess(Game(path, extra)); });
  // The second starts once the first has its store open (the file exists).
  for (int i = 0; i < 2000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread secondRun([&]() { second = prefs_tools::RunProcess(Game(path, extra)); });
  firstRun.join();
  secondRun.join();
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;

  const std::string inUse = "is in use by another running copy of the game";
  const std::vector<std::string> saidFirst = LinesWith(first.err, inUse), saidSecond = LinesWith(second.err, inUse);
  ASSERT_EQ(saidFirst.size() + saidSecond.size(), 1u)
      << "exactly one copy must say the store is taken\nfirst: " << first.err << "\nsecond: " << second.err;
  const ProcessResult& owner = saidFirst.empty() ? first : second;
  const ProcessResult& guest = saidFirst.empty() ? second : first;
  const std::string line = saidFirst.empty() ? saidSecond[0] : saidFirst[0];
  EXPECT_NE(line.find("preferences store " + path), std::string::npos) << line;
  EXPECT_NE(line.find("in memory only"), std::string::npos) << line;
  EXPECT_TRUE(LinesWith(owner.err, "preferences store").empty()) << owner.err;

  const json ownerSummary = SummaryOf(owner), guestSummary = SummaryOf(guest);
  ASSERT_TRUE(ownerSummary.is_object() && guestSummary.is_object());
  EXPECT_EQ(ownerSummary["currency"].get<float>(), 500000.0f);
  // The guest played on from what the owner had saved when it started.
  EXPECT_GE(guestSummary["currency"].get<float>(), 500000.0f);
  engine::PrefsOpenResult after = engine::OpenSqlitePrefs(path);
  ASSERT_EQ(after.problem, "");
  EXPECT_EQ(after.prefs->GetFloat("Currency"), 500000.0f) << "the store holds what its owner saved, nothing else";
}

// Under a file-size limit (ulimit -f) the write that would cross it must not
// kill the game: it fails like a write to a full disk, is reported in a line,
// the game plays on, and every save made before it is still there.
TEST(PrefsRun, AFileSizeLimitIsAFailedSaveNotADeath) {
  ASSERT_FALSE(prefs_tools::GameBinary().empty());
  test::TempDir dir;
  const std::string path = dir / "prefs.db";
  const ProcessResult made = prefs_tools::RunProcess(Game(path, {"--seconds", "0.1", "--seed", "1"}));
  ASSERT_EQ(made.status, 0) << made.err;

  // Room for the store and its log's first few commits, not for fifteen.
  const rlim_t limit = 40000;
  ASSERT_GT(fs::file_size(path), 0u);
  ASSERT_LT(fs::file_size(path), limit);
  std::vector<std::string> extra = {"--seconds", "2", "--seed", "1"};
  const std::vector<std::string> presses = Presses(15);
  extra.insert(extra.end(), presses.begin(), presses.end());
  const ProcessResult r = prefs_tools::RunProcess(Game(path, extra), [limit]() {
    const rlimit l{limit, limit};
    return setrlimit(RLIMIT_FSIZE, &l) == 0;
  });
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal << " (" << strsignal(r.signal) << ")";
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> failed = LinesWith(r.err, "could not save");
  ASSERT_EQ(failed.size(), 1u) << r.err;
  EXPECT_NE(failed[0].find("preferences store " + path), std::string::npos) << failed[0];
  EXPECT_NE(failed[0].find("ulimit -f"), std::string::npos) << failed[0];
  EXPECT_NE(failed[0].find("keeping changes in memory"), std::string::npos) << failed[0];
  const json summary = SummaryOf(r);
  ASSERT_TRUE(summary.is_object()) << r.out;
  EXPECT_EQ(summary["currency"].get<float>(), 15000.0f);

  // What was saved before the limit is there: a whole number of presses, at
  // least one, and the store opens cleanly.
  engine::PrefsOpenResult after = engine::OpenSqlitePrefs(path);
  ASSERT_EQ(after.problem, "");
  const float saved = after.prefs->GetFloat("Currency");
  EXPECT_GE(saved, 1000.0f);
  EXPECT_LT(saved, 15000.0f);
  EXPECT_EQ(saved, 1000.0f * static_cast<float>(static_cast<int>(saved / 1000.0f)));
  EXPECT_TRUE(after.prefs->HasKey("RopeUpg"));
}

}  // namespace prefs_run_test
