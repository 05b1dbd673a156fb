#include "engine/Prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/SqlitePrefs.h"
#include "engine/WebPrefs.h"
#include "tests/PrefsTools.h"
#include "tests/TempDir.h"

namespace prefs_test {

namespace fs = std::filesystem;
using engine::MemoryPrefs;
using engine::OpenSqlitePrefs;
using engine::Prefs;
using engine::PrefsOpenResult;

using test::TempDir;

using prefs_tools::ReadBytes;
using prefs_tools::RunSql;
using prefs_tools::WriteBytes;

// A file's bytes, or for a folder every file in it by relative name.
std::map<std::string, std::string> Snapshot(const fs::path& path) {
  std::map<std::string, std::string> out;
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_regular_file()) {
        out[fs::relative(entry.path(), path).string()] = ReadBytes(entry.path().string());
      }
    }
  } else if (fs::exists(path)) {
    out[""] = ReadBytes(path.string());
  }
  return out;
}

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// --- The five operations, on every backend -------------------------------

enum class Backend { kMemory, kSqlite, kSqliteReopened, kWeb, kWebReopened };

const char* Name(Backend b) {
  switch (b) {
    case Backend::kMemory: return "Memory";
    case Backend::kSqlite: return "Sqlite";
    case Backend::kSqliteReopened: return "SqliteReopened";
    case Backend::kWeb: return "Web";
    case Backend::kWebReopened: return "WebReopened";
  }
  return "Unknown";
}

void PrintTo(Backend b, std::ostream* os) { *os << Name(b); }

class PrefsBackendTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override {
    prefs_.reset();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  Prefs& prefs() { return *prefs_; }

  // For the reopened backends the store is closed and opened again first, so
  // what is read back must have come from the backend rather than a cache.
  Prefs& Reread() {
    if (GetParam() == Backend::kSqliteReopened || GetParam() == Backend::kWebReopened) {
      prefs_.reset();
      Open();
    }
    return *prefs_;
  }

  // Whether `key` has reached the backend itself, looked up there directly;
  // nothing for memory, which has no backend.
  std::optional<bool> InBackend(const std::string& key) {
    switch (GetParam()) {
      case Backend::kMemory:
        return std::nullopt;
      case Backend::kWeb:
      case Backend::kWebReopened:
        return storage_.items.count("soulrope:" + key) == 1;
      case Backend::kSqlite:
      case Backend::kSqliteReopened: {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT 1 FROM prefs WHERE key = ?1", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return found;
      }
    }
    return std::nullopt;
  }

 private:
  void Open() {
    auto collect = [this](const std::string& e) { errors_.push_back(e); };
    switch (GetParam()) {
      case Backend::kMemory:
        prefs_ = std::make_unique<MemoryPrefs>();
        return;
      case Backend::kWeb:
      case Backend::kWebReopened:
        prefs_ = engine::OpenStringStoragePrefs(storage_, "soulrope", ++opens_, collect);
        return;
      case Backend::kSqlite:
      case Backend::kSqliteReopened: {
        // Nested folders that don't exist yet: opening must create them.
        PrefsOpenResult r = OpenSqlitePrefs(path_, collect);
        ASSERT_EQ(r.problem, "");
        prefs_ = std::move(r.prefs);
        return;
      }
    }
  }

  TempDir dir_;
  const std::string path_ = dir_ / "saves/deeper/prefs.db";
  prefs_tools::MapStorage storage_;
  uint64_t opens_ = 0;
  std::vector<std::string> errors_;
  std::unique_ptr<Prefs> prefs_;
};

TEST_P(PrefsBackendTest, MissingKeyGivesTheDefault) {
  Prefs& p = prefs();
  EXPECT_FALSE(p.HasKey("best"));
  EXPECT_EQ(p.GetInt("best"), 0);
  EXPECT_EQ(p.GetInt("best", -7), -7);
  EXPECT_EQ(p.GetFloat("best"), 0.0f);
  EXPECT_EQ(p.GetFloat("best", 2.5f), 2.5f);
}

TEST_P(PrefsBackendTest, IntsRoundTrip) {
  const int values[] = {0, 1, -1, 42, INT_MAX, INT_MIN, INT_MIN + 1};
  for (size_t i = 0; i < std::size(values); ++i) prefs().SetInt("i" + std::to_string(i), values[i]);
  Prefs& p = Reread();
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_TRUE(p.HasKey("i" + std::to_string(i)));
    EXPECT_EQ(p.GetInt("i" + std::to_string(i), 12345), values[i]);
  }
}

TEST_P(PrefsBackendTest, FloatsRoundTripBitForBit) {
  const float values[] = {12.8f,
                          -12.8f,
                          0.1f,
                          1.0f / 3.0f,
                          -0.0f,
                          0.0f,
                          16777217.0f,
                          123456.79f,
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::lowest(),
                          std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  for (size_t i = 0; i < std::size(values); ++i) {
    prefs().SetFloat("f" + std::to_string(i), values[i]);
  }
  Prefs& p = Reread();
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(Bits(p.GetFloat("f" + std::to_string(i), 99.0f)), Bits(values[i]))
        << "value #" << i << " " << values[i];
  }
}

TEST_P(PrefsBackendTest, KindsAreKeptApart) {
  prefs().SetInt("count", 5);
  prefs().SetFloat("volume", 0.75f);
  Prefs& p = Reread();
  EXPECT_TRUE(p.HasKey("count"));
  EXPECT_TRUE(p.HasKey("volume"));
  EXPECT_EQ(p.GetFloat("count", -1.0f), -1.0f);
  EXPECT_EQ(p.GetInt("volume", -1), -1);
  EXPECT_EQ(p.GetInt("count", -1), 5);
  EXPECT_EQ(p.GetFloat("volume", -1.0f), 0.75f);
}

TEST_P(PrefsBackendTest, SettingAKeyReplacesItsValueAndKind) {
  prefs().SetInt("a", 1);
  prefs().SetInt("a", 2);
  prefs().SetInt("b", 3);
  prefs().SetFloat("b", 4.5f);
  prefs().SetFloat("c", 5.5f);
  prefs().SetInt("c", 6);
  Prefs& p = Reread();
  EXPECT_EQ(p.GetInt("a", -1), 2);
  EXPECT_EQ(p.GetInt("b", -1), -1);
  EXPECT_EQ(p.GetFloat("b", -1.0f), 4.5f);
  EXPECT_EQ(p.GetFloat("c", -1.0f), -1.0f);
  EXPECT_EQ(p.GetInt("c", -1), 6);
}

TEST_P(PrefsBackendTest, KeysAreExactStrings) {
  const std::string keys[] = {"",          "Best",       "best",       "best ",
                              "it's",      "a\"b",       "50%_off",    "ключ 🔑",
                              "x;DROP TABLE prefs;--",   std::string(2000, 'k')};
  for (size_t i = 0; i < std::size(keys); ++i) prefs().SetInt(keys[i], static_cast<int>(i) + 100);
  Prefs& p = Reread();
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(p.GetInt(keys[i], -1), static_cast<int>(i) + 100) << "key '" << keys[i] << "'";
  }
  EXPECT_FALSE(p.HasKey("BEST"));
  EXPECT_FALSE(p.HasKey("50"));
}

// A batch is read at once, reaches the backend only when the outermost batch
// ends, and then whole; nesting only widens it.
TEST_P(PrefsBackendTest, BatchIsReadAtOnceAndSavedWholeAtItsEnd) {
  Prefs& p = prefs();
  p.SetInt("before", 1);
  EXPECT_NE(InBackend("before"), std::optional<bool>(false)) << "outside a batch a set is saved at once";
  {
    engine::PrefsBatch outer(p);
    p.SetFloat("Currency", 80.5f);
    {
      engine::PrefsBatch inner(p);
      p.SetInt("CapacityUpg", 2);
      p.SetInt("before", 7);
    }
    EXPECT_EQ(p.GetInt("CapacityUpg"), 2);
    EXPECT_EQ(p.GetFloat("Currency"), 80.5f);
    EXPECT_EQ(p.GetInt("before"), 7);
    for (const char* key : {"Currency", "CapacityUpg"}) {
      EXPECT_NE(InBackend(key), std::optional<bool>(true)) << key << " was saved before its batch ended";
    }
    p.SetInt("RopeUpg", 3);
  }
  for (const char* key : {"Currency", "CapacityUpg", "RopeUpg"}) {
    EXPECT_NE(InBackend(key), std::optional<bool>(false)) << key << " was not saved at the end of its batch";
  }
  Prefs& again = Reread();
  EXPECT_EQ(again.GetFloat("Currency"), 80.5f);
  EXPECT_EQ(again.GetInt("CapacityUpg"), 2);
  EXPECT_EQ(again.GetInt("RopeUpg"), 3);
  EXPECT_EQ(again.GetInt("before"), 7);
  // A stray end of batch changes nothing.
  again.Commit();
  again.SetInt("after", 4);
  EXPECT_NE(InBackend("after"), std::optional<bool>(false));
}

INSTANTIATE_TEST_SUITE_P(Backends, PrefsBackendTest,
                         testing::Values(Backend::kMemory, Backend::kSqlite, Backend::kSqliteReopened,
                                         Backend::kWeb, Backend::kWebReopened),
                         [](const testing::TestParamInfo<Backend>& info) -> std::string { return Name(info.param); });

// --- Files that can't be used as they are ---------------------------------

// A store of this game with 1000 entries, closed, its bytes as on disk.
void MakeStore(const std::string& path) {
  PrefsOpenResult r = OpenSqlitePrefs(path);
  ASSERT_EQ(r.problem, "");
  for (int i = 0; i < 1000; ++i) r.prefs->SetInt("key" + std::to_string(i), i);
}

// A store of this game that is damaged must be kept, byte for byte, under a
// .corrupt-<time> name (journals alongside), and a fresh, empty, working store
// must take its place.
TEST(SqlitePrefs, DamagedStoreIsMovedAsideAndReplaced) {
  struct Case {
    const char* name;
    const char* phrase;  // expected in the problem line
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"damaged pages, with a stale log", "is corrupt",
       [](const std::string& path) {
         ASSERT_NO_FATAL_FAILURE(MakeStore(path));
         std::string bytes = ReadBytes(path);
         ASSERT_GT(bytes.size(), 3 * 4096u);
         std::memset(&bytes[4096], 0x5A, 2 * 4096);  // the table's pages, after the header page
         WriteBytes(path, bytes);
         WriteBytes(path + "-wal", "stale log bytes");
       }},
      {"its schema page overwritten: only the header says it is ours", "is corrupt",
       [](const std::string& path) {
         ASSERT_NO_FATAL_FAILURE(MakeStore(path));
         std::string bytes = ReadBytes(path);
         std::memset(&bytes[100], 0xA5, 4096 - 100);
         WriteBytes(path, bytes);
       }},
      {"our table with its columns changed", "has a layout this game cannot use",
       [](const std::string& path) {
         ASSERT_NO_FATAL_FAILURE(MakeStore(path));
         RunSql(path, "DROP TABLE prefs; CREATE TABLE prefs (name TEXT, data BLOB);");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "prefs.db";
    ASSERT_NO_FATAL_FAILURE(c.make(path));
    // SQLite may add scratch files while probing; only what was there counts.
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (fs::exists(path + suffix)) before[suffix] = Snapshot(path + suffix);
    }

    PrefsOpenResult r = OpenSqlitePrefs(path);
    ASSERT_NE(r.prefs, nullptr);
    EXPECT_FALSE(r.refused);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.problem, m,
                                  std::regex("moved it to (\\S+) and started from the defaults$")))
        << r.problem;
    const std::string aside = m[1];
    EXPECT_EQ(r.problem.rfind("preferences store " + path + " ", 0), 0u) << r.problem;
    EXPECT_NE(r.problem.find(c.phrase), std::string::npos) << r.problem;
    EXPECT_EQ(r.problem.find('\n'), std::string::npos) << r.problem;
    ASSERT_EQ(aside.rfind(path + ".corrupt-", 0), 0u) << aside;
    EXPECT_TRUE(std::regex_match(aside.substr(path.size()), std::regex("\\.corrupt-\\d{8}-\\d{6}")))
        << aside;
    for (const auto& [suffix, contents] : before) {
      // Not EXPECT_EQ: a mismatch would print kilobytes of binary.
      EXPECT_TRUE(Snapshot(aside + suffix) == contents) << path << suffix << " was not kept as it was";
    }

    EXPECT_FALSE(r.prefs->HasKey("key1"));
    r.prefs->SetInt("fresh", 7);
    r.prefs.reset();
    PrefsOpenResult again = OpenSqlitePrefs(path);
    EXPECT_EQ(again.problem, "");
    EXPECT_EQ(again.prefs->GetInt("fresh"), 7);
  }
}

// Whatever else the path names is no store of this game: it is refused in one
// line and nothing in its folder changes at all, not even a time stamp.
TEST(SqlitePrefs, WhatIsNoStoreOfThisGameIsRefusedAndLeftUntouched) {
  struct Case {
    const char* name;
    const char* phrase;
    // Makes what sits at `path`; false when this machine cannot.
    std::function<bool(const std::string& path)> make;
  };
  auto sqliteFile = [](const std::string& sql) {
    return [sql](const std::string& path) {
      RunSql(path, sql);
      return !testing::Test::HasFatalFailure();
    };
  };
  const Case cases[] = {
      {"a folder", "is a directory, not a file",
       [](const std::string& path) {
         fs::create_directory(path);
         WriteBytes(path + "/inside.txt", "keep me");
         return true;
       }},
      {"a device node", "is a character device, not a file",
       [](const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"a named pipe", "is a named pipe, not a file",
       [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }},
      {"a link to a device node", "is a character device, not a file",
       [](const std::string& path) {
         const std::string node = path + ".node";
         return mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && symlink(node.c_str(), path.c_str()) == 0;
       }},
      {"a link to nothing", "is a symbolic link to nothing",
       [](const std::string& path) { return symlink((path + ".missing").c_str(), path.c_str()) == 0; }},
      {"a scene file", "is not an SQLite database",
       [](const std::string& path) {
         WriteBytes(path, "{\"objects\": [{\"name\": \"Reaper\"}]}\n");
         return true;
       }},
      {"garbage, with a log beside it", "is not an SQLite database",
       [](const std::string& path) {
         std::string junk = "not a database at all\n";
         for (int i = 0; i < 5000; ++i) junk += static_cast<char>(i * 37 % 256);
         WriteBytes(path, junk);
         WriteBytes(path + "-wal", "stale log bytes");
         return true;
       }},
      {"the start of a header only", "is not an SQLite database",
       [](const std::string& path) {
         WriteBytes(path, "SQLite for");
         return true;
       }},
      {"another program's database", "is another program's SQLite database (it holds 'moz_places'",
       sqliteFile("CREATE TABLE moz_places (url TEXT); INSERT INTO moz_places VALUES ('a');"
                  "CREATE TABLE moz_bookmarks (id INTEGER);")},
      {"another program's table named prefs", "its 'prefs' is not laid out as this game's",
       sqliteFile("CREATE TABLE prefs (name TEXT, data BLOB); INSERT INTO prefs VALUES ('a', x'00');")},
      {"our table beside another program's", "it holds 'settings'",
       sqliteFile("CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value INTEGER NOT NULL)"
                  " WITHOUT ROWID; CREATE TABLE settings (a);")},
      {"another program's application id", "application id, 0x00000017",
       sqliteFile("PRAGMA application_id = 23; CREATE TABLE t (a);")},
      {"another program's database, damaged", "is a damaged SQLite database",
       [](const std::string& path) {
         RunSql(path, "CREATE TABLE t (a); INSERT INTO t VALUES (randomblob(20000));");
         std::string bytes = ReadBytes(path);
         std::memset(&bytes[100], 0xA5, 4096 - 100);
         WriteBytes(path, bytes);
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "prefs.db";
    if (!c.make(path)) {
      std::printf("[  SKIPPED ROW ] %s: cannot be made here (%s)\n", c.name, std::strerror(errno));
      continue;
    }
    const auto before = prefs_tools::FolderState(dir.path());
    std::vector<std::string> errors;
    PrefsOpenResult r = OpenSqlitePrefs(path, [&errors](const std::string& e) { errors.push_back(e); });
    EXPECT_TRUE(r.refused) << r.problem;
    ASSERT_NE(r.prefs, nullptr);
    EXPECT_EQ(r.problem.rfind("preferences store " + path + " ", 0), 0u) << r.problem;
    EXPECT_NE(r.problem.find(c.phrase), std::string::npos) << r.problem;
    EXPECT_NE(r.problem.find("left it untouched"), std::string::npos) << r.problem;
    EXPECT_EQ(r.problem.find('\n'), std::string::npos) << r.problem;
    EXPECT_FALSE(r.prefs->HasKey("a"));
    r.prefs->SetInt("a", 1);  // memory only
    r.prefs.reset();
    EXPECT_TRUE(errors.empty());
    const auto after = prefs_tools::FolderState(dir.path());
    EXPECT_TRUE(after == before) << "changed:" << prefs_tools::Changed(before, after);
  }
}

// A file name is the user's: a newline in it must not split the one line,
// nor an escape sequence in it reach the terminal.
TEST(SqlitePrefs, ProblemLinesShowControlCharactersEscaped) {
  TempDir dir;
  const std::string name = "a\nb\x1b[31m.db";
  const std::string path = dir / name;
  fs::create_directory(path);
  PrefsOpenResult r = OpenSqlitePrefs(path);
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(r.problem.find('\n'), std::string::npos) << r.problem;
  EXPECT_EQ(r.problem.find('\x1b'), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("a\\x0ab\\x1b[31m.db is a directory"), std::string::npos) << r.problem;
}

TEST(SqlitePrefs, RepeatedCorruptionNeverOverwritesAnEarlierCopy) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  std::multiset<std::string> damaged;
  for (int round = 0; round < 3; ++round) {
    {
      PrefsOpenResult r = OpenSqlitePrefs(path);
      for (int i = 0; i < 1000; ++i) r.prefs->SetInt("round" + std::to_string(round) + "-" + std::to_string(i), i);
    }
    std::string bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    std::memset(&bytes[4096], 0x5A + round, 2 * 4096);
    WriteBytes(path, bytes);
    damaged.insert(bytes);
    EXPECT_NE(OpenSqlitePrefs(path).problem.find("moved it to"), std::string::npos);
  }
  std::multiset<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("prefs.db.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      kept.insert(ReadBytes(entry.path().string()));
    }
  }
  EXPECT_TRUE(kept == damaged) << kept.size() << " copies kept of " << damaged.size();
}

TEST(SqlitePrefs, EmptyFileIsANewStore) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  WriteBytes(path, "");  // what a crash right after creating the file leaves
  PrefsOpenResult r = OpenSqlitePrefs(path);
  EXPECT_EQ(r.problem, "");
  r.prefs->SetFloat("x", 1.5f);
  r.prefs.reset();
  EXPECT_EQ(OpenSqlitePrefs(path).prefs->GetFloat("x"), 1.5f);
}

TEST(SqlitePrefs, FallsBackToMemoryWhenNoFileCanBeMade) {
  TempDir dir;
  WriteBytes(dir / "blocker", "a file where the folder should be");
  const std::string path = dir / "blocker/prefs.db";
  PrefsOpenResult r = OpenSqlitePrefs(path);
  EXPECT_NE(r.problem.find(path), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("in memory only"), std::string::npos) << r.problem;
  r.prefs->SetInt("k", 3);
  EXPECT_EQ(r.prefs->GetInt("k"), 3);
  EXPECT_EQ(ReadBytes(dir / "blocker"), "a file where the folder should be");
}

// Rows this game never writes (say, from hand-editing) are skipped and named;
// the rest of the progress is kept and the file stays where it is.
TEST(SqlitePrefs, UnreadableEntriesAreSkippedNotFatal) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  OpenSqlitePrefs(path).prefs->SetInt("good", 1);
  RunSql(path,
         "INSERT INTO prefs VALUES ('huge', 'int', 5000000000);"
         "INSERT INTO prefs VALUES ('wordy', 'float', 'abc');");
  PrefsOpenResult r = OpenSqlitePrefs(path);
  EXPECT_NE(r.problem.find(path), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("2 unreadable entries"), std::string::npos) << r.problem;
  EXPECT_EQ(r.prefs->GetInt("good"), 1);
  EXPECT_FALSE(r.prefs->HasKey("huge"));
  EXPECT_FALSE(r.prefs->HasKey("wordy"));
  r.prefs->SetInt("huge", 2);
  r.prefs.reset();
  EXPECT_EQ(Snapshot(dir.path()).count("prefs.db"), 1u);
  EXPECT_NE(OpenSqlitePrefs(path).problem.find("1 unreadable entry (first: 'wordy')"),
            std::string::npos);
}

// The file refuses writes for a while (a trigger stands in for a full disk).
// Nothing may crash, reads see the new values, each outage is reported once,
// and what it missed is written once the file takes writes again.
TEST(SqlitePrefs, FailedWritesAreReportedOnceAndRetried) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  const std::string failWrites =
      "CREATE TRIGGER full_i BEFORE INSERT ON prefs BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"
      "CREATE TRIGGER full_u BEFORE UPDATE ON prefs BEGIN SELECT RAISE(ABORT, 'disk is full'); END;";
  const std::string allowWrites = "DROP TRIGGER full_i; DROP TRIGGER full_u;";
  std::vector<std::string> errors;
  PrefsOpenResult r =
      OpenSqlitePrefs(path, [&errors](const std::string& e) { errors.push_back(e); });
  ASSERT_EQ(r.problem, "");
  Prefs& p = *r.prefs;
  p.SetInt("a", 1);

  RunSql(path, failWrites);
  p.SetInt("a", 2);
  p.SetFloat("b", 1.5f);
  p.SetInt("c", 3);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("disk is full"), std::string::npos) << errors[0];
  EXPECT_EQ(p.GetInt("a"), 2);
  EXPECT_EQ(p.GetFloat("b"), 1.5f);

  // The next save that gets through takes the missed ones with it.
  RunSql(path, allowWrites);
  p.SetInt("d", 4);
  {
    PrefsOpenResult reader = OpenSqlitePrefs(path);
    EXPECT_EQ(reader.prefs->GetInt("a"), 2);
    EXPECT_EQ(reader.prefs->GetFloat("b"), 1.5f);
    EXPECT_EQ(reader.prefs->GetInt("c"), 3);
    EXPECT_EQ(reader.prefs->GetInt("d"), 4);
  }

  // A second outage is news again; closing makes one more attempt.
  RunSql(path, failWrites);
  p.SetInt("e", 5);
  EXPECT_EQ(errors.size(), 2u);
  RunSql(path, allowWrites);
  r.prefs.reset();
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(OpenSqlitePrefs(path).prefs->GetInt("e"), 5);
}

// Another process holding the file locked for longer than the busy wait says
// nothing about the file; it must be left alone, not moved aside.
TEST(SqlitePrefs, LockedStoreIsLeftAlone) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  OpenSqlitePrefs(path).prefs->SetInt("best", 12);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  PrefsOpenResult r = OpenSqlitePrefs(path);
  EXPECT_NE(r.problem.find(path), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("locked"), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("in memory only"), std::string::npos) << r.problem;
  r.prefs->SetInt("best", 13);  // kept in memory, must not reach the file
  EXPECT_EQ(r.prefs->GetInt("best"), 13);
  r.prefs.reset();
  sqlite3_close(holder);

  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos)
        << entry.path();
  }
  PrefsOpenResult again = OpenSqlitePrefs(path);
  EXPECT_EQ(again.problem, "");
  EXPECT_EQ(again.prefs->GetInt("best"), 12);
}

// A second opener of the same file (another copy of the game) must neither
// write it nor be silent: it says so and plays on in memory from the saved
// progress, while the first keeps saving.
TEST(SqlitePrefs, ASecondOpenerSaysSoAndKeepsToMemory) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  std::vector<std::string> errors;
  auto collect = [&errors](const std::string& e) { errors.push_back(e); };
  PrefsOpenResult a = OpenSqlitePrefs(path, collect);
  ASSERT_EQ(a.problem, "");
  a.prefs->SetFloat("Currency", 500);
  PrefsOpenResult b = OpenSqlitePrefs(path, collect);
  EXPECT_FALSE(b.refused);
  EXPECT_EQ(b.problem.rfind("preferences store " + path + " ", 0), 0u) << b.problem;
  EXPECT_NE(b.problem.find("in use by another running copy of the game"), std::string::npos) << b.problem;
  EXPECT_NE(b.problem.find("in memory only"), std::string::npos) << b.problem;
  EXPECT_EQ(b.prefs->GetFloat("Currency"), 500.0f) << "the saved progress is shown";
  b.prefs->SetFloat("Currency", 1500);
  a.prefs->SetFloat("Currency", 1000);
  b.prefs.reset();
  EXPECT_EQ(a.prefs->GetFloat("Currency"), 1000.0f);
  a.prefs.reset();
  EXPECT_TRUE(errors.empty());
  PrefsOpenResult c = OpenSqlitePrefs(path);
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.prefs->GetFloat("Currency"), 1000.0f);
}

// The settings and the progress are two stores in one process.
TEST(SqlitePrefs, StoresOfDifferentPathsWorkSideBySide) {
  TempDir dir;
  PrefsOpenResult progress = OpenSqlitePrefs(dir / "prefs.db");
  PrefsOpenResult settings = OpenSqlitePrefs(dir / "settings.db");
  ASSERT_EQ(progress.problem, "");
  ASSERT_EQ(settings.problem, "");
  {
    engine::PrefsBatch step(*progress.prefs);
    progress.prefs->SetInt("CharLevel", 2);
    settings.prefs->SetInt("Muted", 1);
    progress.prefs->SetFloat("Experience", 600);
  }
  settings.prefs->SetFloat("Volume", 0.25f);
  progress.prefs.reset();
  settings.prefs.reset();
  PrefsOpenResult p = OpenSqlitePrefs(dir / "prefs.db");
  PrefsOpenResult q = OpenSqlitePrefs(dir / "settings.db");
  EXPECT_EQ(p.prefs->GetInt("CharLevel"), 2);
  EXPECT_EQ(p.prefs->GetFloat("Experience"), 600.0f);
  EXPECT_FALSE(p.prefs->HasKey("Muted"));
  EXPECT_EQ(q.prefs->GetInt("Muted"), 1);
  EXPECT_EQ(q.prefs->GetFloat("Volume"), 0.25f);
  EXPECT_FALSE(q.prefs->HasKey("CharLevel"));
}

// Counts the waits of every connection opened while it lives: SQLite sleeps
// through its file layer while it waits for another connection's lock.
class SleepCounter {
 public:
  SleepCounter() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "sleep-counter";
    vfs_.xSleep = [](sqlite3_vfs*, int us) {
      ++sleeps_;
      return real_->xSleep(real_, us);
    };
    sqlite3_vfs_register(&vfs_, 1);
    sleeps_ = 0;
  }
  ~SleepCounter() { sqlite3_vfs_unregister(&vfs_); }
  int sleeps() const { return sleeps_; }

 private:
  static inline sqlite3_vfs* real_ = nullptr;
  static inline int sleeps_ = 0;
  sqlite3_vfs vfs_{};
};

// Another program holds the write lock (a write transaction left open). Saves
// must not wait for it, frame after frame: each fails at once, the outage is
// reported once, and everything goes in, as one step, once the lock is free.
TEST(SqlitePrefs, SavesDoNotWaitForALockHeldElsewhere) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  SleepCounter counter;
  std::vector<std::string> errors;
  PrefsOpenResult r = OpenSqlitePrefs(path, [&errors](const std::string& e) { errors.push_back(e); });
  ASSERT_EQ(r.problem, "");
  Prefs& p = *r.prefs;
  p.SetFloat("Currency", 10);

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; INSERT INTO prefs VALUES ('other', 'int', 1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const int sleepsBefore = counter.sleeps();
  for (int frame = 0; frame < 5; ++frame) {
    engine::PrefsBatch step(p);
    p.SetFloat("Currency", 20.0f + frame);
    p.SetInt("CapacityUpg", 2 + frame);
  }
  EXPECT_EQ(counter.sleeps() - sleepsBefore, 0) << "a save waited for the lock";
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("locked"), std::string::npos) << errors[0];
  EXPECT_EQ(p.GetFloat("Currency"), 24.0f);

  ASSERT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  p.SetInt("RopeUpg", 3);
  r.prefs.reset();
  EXPECT_EQ(errors.size(), 1u);
  PrefsOpenResult again = OpenSqlitePrefs(path);
  EXPECT_EQ(again.prefs->GetFloat("Currency"), 24.0f);
  EXPECT_EQ(again.prefs->GetInt("CapacityUpg"), 6);
  EXPECT_EQ(again.prefs->GetInt("RopeUpg"), 3);
}

// --- Where the store lives -------------------------------------------------

class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvScope() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DefaultPrefsPath, FollowsXdgDataHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/soulrope/prefs.db"},
      {"/data/", "/home/u", "/data/soulrope/prefs.db"},
      {"", "/home/u", "/home/u/.local/share/soulrope/prefs.db"},
      {nullptr, "/home/u", "/home/u/.local/share/soulrope/prefs.db"},
      {"relative/data", "/home/u", "/home/u/.local/share/soulrope/prefs.db"},
      {nullptr, nullptr, "soulrope/prefs.db"},
      {nullptr, "", "soulrope/prefs.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                 " HOME=" + (c.home ? c.home : "(unset)"));
    EnvScope xdg("XDG_DATA_HOME", c.xdg);
    EnvScope home("HOME", c.home);
    EXPECT_EQ(engine::DefaultPrefsPath(), c.expected);
  }
}

}  // namespace prefs_test
