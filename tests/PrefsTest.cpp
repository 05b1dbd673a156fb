/*
 * Exercises the preference stores through their public interface, with real files in temporary
 * folders. One parameterized fixture runs the same get, set and has checks against the memory
 * store, an open SQLite store and one that is closed and reopened before reading. The later tests
 * put something awkward at the path (junk, a folder, a lock, a trigger that refuses writes), open
 * the store, then check three things: the problem line, what the returned store answers, and what
 * is left on disk. Closing matters throughout: resetting the prefs pointer, or letting a temporary
 * result die, ends one session so that the next open has to read the file. The last part checks
 * how the default path follows the environment.
 */
#include "engine/Prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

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
#include "tests/TempDir.h"

namespace prefs_test {

namespace fs = std::filesystem;
using engine::MemoryPrefs;
using engine::OpenSqlitePrefs;
using engine::Prefs;
using engine::PrefsOpenResult;

using test::TempDir;

// Stream-buffer iterators copy the bytes as they are, whitespace included. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream closes on return, so the bytes are there for the
// next open.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file's bytes, or for a folder every file in it by relative name.
std::map<std::string, std::string> Snapshot(const fs::path& path) {
  // Names are relative to the folder, so a snapshot taken before a move compares equal to one
  // taken at the new place. A single file is stored under the empty name, and a path with nothing
  // there gives an empty map. Empty subfolders leave no trace.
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

// Runs SQL on a store through a connection of its own, as another tool would.
void RunSql(const std::string& path, const std::string& sql) {
  // ASSERT needs a function returning void, and on failure it leaves only this helper, not the
  // calling test. The error text is allocated by SQLite and must go back through sqlite3_free,
  // which accepts null when there was no error.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in: " << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

// --- The five operations, on every backend -------------------------------

enum class Backend { kMemory, kSqlite, kSqliteReopened };
// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Backend.
void PrintTo(Backend b, std::ostream* os) {
  *os << (b == Backend::kMemory ? "Memory" : b == Backend::kSqlite ? "Sqlite" : "SqliteReopened");
}

class PrefsBackendTest : public testing::TestWithParam<Backend> {
 protected:
  // The ASSERT inside Open is a fatal failure, and gtest then skips the test body, so no test runs
  // with a null store.
  void SetUp() override { Open(); }
  void TearDown() override {
    // The store is closed before the check so that an error reported while closing counts too. The
    // front() call is evaluated only when the check fails, which is when the list has an element.
    prefs_.reset();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  Prefs& prefs() { return *prefs_; }

  // For kSqliteReopened the store is closed and opened again first, so what is
  // read back must have come from the file rather than from the cache.
  Prefs& Reread() {
    // Resetting first closes the old store before the same path is opened again. It also destroys
    // the object that earlier prefs() references point to, so after this call use only the
    // reference it returns.
    if (GetParam() == Backend::kSqliteReopened) {
      prefs_.reset();
      Open();
    }
    return *prefs_;
  }

 private:
  void Open() {
    if (GetParam() == Backend::kMemory) {
      prefs_ = std::make_unique<MemoryPrefs>();
      return;
    }
    // Nested folders that don't exist yet: opening must create them.
    PrefsOpenResult r = OpenSqlitePrefs(dir_ / "saves/deeper/prefs.db",
                                        [this](const std::string& e) { errors_.push_back(e); });
    ASSERT_EQ(r.problem, "");
    prefs_ = std::move(r.prefs);
  }

  // Members are destroyed in reverse order: the store first, then the error list its callback
  // writes to, then the folder its file is in. Keep prefs_ last.
  TempDir dir_;
  std::vector<std::string> errors_;
  std::unique_ptr<Prefs> prefs_;
};

// Absence has to be told apart from a stored zero: HasKey is false, and the caller's default comes
// back unchanged, with 0 used when none is given.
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
  // The fallback 12345 is not among the stored values, so a missing key cannot pass for a stored
  // one, as it could if the default were 0.
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_TRUE(p.HasKey("i" + std::to_string(i)));
    EXPECT_EQ(p.GetInt("i" + std::to_string(i), 12345), values[i]);
  }
}

TEST_P(PrefsBackendTest, FloatsRoundTripBitForBit) {
  // These are values that a detour through decimal text or another type tends to damage. 16777217
  // is 2^24 + 1, which a float cannot hold, so the literal is already 16777216 when it is stored.
  // NaN is a trap of its own, because SQLite turns a NaN bound as a double into NULL.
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
  // Reading a key as the other kind gives the default and no conversion: the int 5 read as a float
  // is -1.0f here, not 5.0f. HasKey answers for either kind.
  EXPECT_EQ(p.GetFloat("count", -1.0f), -1.0f);
  EXPECT_EQ(p.GetInt("volume", -1), -1);
  EXPECT_EQ(p.GetInt("count", -1), 5);
  EXPECT_EQ(p.GetFloat("volume", -1.0f), 0.75f);
}

TEST_P(PrefsBackendTest, SettingAKeyReplacesItsValueAndKind) {
  prefs().SetInt("a", 1);
  prefs().SetInt("a", 2);
  // "b" goes from int to float and "c" from float to int. The old kind must be gone afterwards, so
  // GetInt("b") falls back to -1 and does not find the earlier 3.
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
  // Each key would break a careless lookup: the empty string, names differing only in case or a
  // trailing space, quotes, the LIKE wildcards % and _, multi-byte text, SQL, and a very long
  // name.
  const std::string keys[] = {"",          "Best",       "best",       "best ",
                              "it's",      "a\"b",       "50%_off",    "ключ 🔑",
                              "x;DROP TABLE prefs;--",   std::string(2000, 'k')};
  // Every key gets its own number, so two keys merged into one show up. "Best" holds 101 and
  // "best" 102; if case were ignored, the later write would make "Best" read 102.
  for (size_t i = 0; i < std::size(keys); ++i) prefs().SetInt(keys[i], static_cast<int>(i) + 100);
  Prefs& p = Reread();
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(p.GetInt(keys[i], -1), static_cast<int>(i) + 100) << "key '" << keys[i] << "'";
  }
  EXPECT_FALSE(p.HasKey("BEST"));
  EXPECT_FALSE(p.HasKey("50"));
}

// gtest builds test names from the generator's result, so the strings must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, PrefsBackendTest,
                         testing::Values(Backend::kMemory, Backend::kSqlite,
                                         Backend::kSqliteReopened),
                         [](const testing::TestParamInfo<Backend>& info) -> std::string {
                           switch (info.param) {
                             case Backend::kMemory: return "Memory";
                             case Backend::kSqlite: return "Sqlite";
                             case Backend::kSqliteReopened: return "SqliteReopened";
                           }
                           return "Unknown";
                         });

// --- Files that can't be used as they are ---------------------------------

// Something other than a usable store sits at the path. It must be kept, byte
// for byte, under a .corrupt-<time> name (journals alongside), and a fresh,
// empty, working store must take its place.
TEST(SqlitePrefs, UnusableFileIsMovedAsideAndReplaced) {
  struct Case {
    const char* name;
    const char* phrase;  // expected in the problem line
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"garbage with a log", "is corrupt (file is not a database)",
       [](const std::string& path) {
         // The text at the start takes the place of SQLite's header string, so the file is not
         // recognised as a database. As 37 is odd, i * 37 % 256 runs through all 256 byte values,
         // zero included, before repeating (i = 7 gives 259 % 256 = 3), so a copy that stops at a
         // zero byte or translates newlines would be noticed.
         std::string junk = "not a database at all\n";
         for (int i = 0; i < 5000; ++i) junk += static_cast<char>(i * 37 % 256);
         WriteBytes(path, junk);
         // A log left under the old name would end up beside the fresh store, so it has to move
         // with its database.
         WriteBytes(path + "-wal", "stale log bytes");
       }},
      {"damaged pages", "is corrupt",
       [](const std::string& path) {
         {
           // The inner scope closes the store before its bytes are read and altered. A thousand
           // rows make the table span several pages.
           PrefsOpenResult r = OpenSqlitePrefs(path);
           for (int i = 0; i < 1000; ++i) r.prefs->SetInt("key" + std::to_string(i), i);
         }
         std::string bytes = ReadBytes(path);
         // The overwrite covers bytes 4096 to 12287, that is, up to 3 * 4096. This check keeps it
         // inside the string and leaves something after the damage.
         ASSERT_GT(bytes.size(), 3 * 4096u);
         std::memset(&bytes[4096], 0x5A, 2 * 4096);  // the table's pages, after the header page
         WriteBytes(path, bytes);
       }},
      {"another program's table", "has a layout this game cannot use",
       [](const std::string& path) {
         // A valid database with the right table name but other columns, so only a check of the
         // layout can reject it. Its row 'a' is looked for again below.
         RunSql(path, "CREATE TABLE prefs (name TEXT, data BLOB); INSERT INTO prefs VALUES ('a', x'00');");
       }},
      {"a folder", "is a directory",
       [](const std::string& path) {
         fs::create_directory(path);
         WriteBytes(path + "/inside.txt", "keep me");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "prefs.db";
    // An ASSERT that fails inside make returns only from the lambda; this wrapper stops the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(c.make(path));
    // SQLite may add scratch files while probing; only what was there counts.
    std::map<std::string, std::map<std::string, std::string>> before;
    // Keyed by suffix, so the same suffix can be added to the new name afterwards to find the
    // moved counterpart.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (fs::exists(path + suffix)) before[suffix] = Snapshot(path + suffix);
    }

    PrefsOpenResult r = OpenSqlitePrefs(path);
    ASSERT_NE(r.prefs, nullptr);
    std::smatch m;
    // The match refers to characters inside r.problem, so that string must stay unchanged until
    // the name has been copied out. \S+ also means the temporary path must contain no spaces.
    ASSERT_TRUE(std::regex_search(r.problem, m,
                                  std::regex("moved it to (\\S+) and started from the defaults$")))
        << r.problem;
    const std::string aside = m[1];
    EXPECT_EQ(r.problem.rfind("preferences store " + path + " ", 0), 0u) << r.problem;
    EXPECT_NE(r.problem.find(c.phrase), std::string::npos) << r.problem;
    EXPECT_EQ(r.problem.find('\n'), std::string::npos) << r.problem;
    // Must be an ASSERT: the substr below throws if the name is shorter than the path.
    ASSERT_EQ(aside.rfind(path + ".corrupt-", 0), 0u) << aside;
    EXPECT_TRUE(std::regex_match(aside.substr(path.size()), std::regex("\\.corrupt-\\d{8}-\\d{6}")))
        << aside;
    for (const auto& [suffix, contents] : before) {
      // Not EXPECT_EQ: a mismatch would print kilobytes of binary.
      EXPECT_TRUE(Snapshot(aside + suffix) == contents) << path << suffix << " was not kept as it was";
    }

    // "key1" was in the damaged store and "a" in the foreign table; neither may leak into the
    // replacement.
    EXPECT_FALSE(r.prefs->HasKey("key1"));
    EXPECT_FALSE(r.prefs->HasKey("a"));
    r.prefs->SetInt("fresh", 7);
    r.prefs.reset();
    // A second open without a problem shows that the replacement is a sound file on disk and not
    // just a store in memory.
    PrefsOpenResult again = OpenSqlitePrefs(path);
    EXPECT_EQ(again.problem, "");
    EXPECT_EQ(again.prefs->GetInt("fresh"), 7);
  }
}

TEST(SqlitePrefs, RepeatedCorruptionNeverOverwritesAnEarlierCopy) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  const std::string junk[] = {"first junk", "second junk", "third junk"};
  for (const std::string& bytes : junk) {
    WriteBytes(path, bytes);
    // The temporary result closes its store at the end of the statement, so the next round writes
    // its junk over a closed file.
    EXPECT_NE(OpenSqlitePrefs(path).problem, "");
  }
  // The three rounds can fall within the same second, where a name made from the time alone would
  // repeat. Folder order is unspecified, hence a multiset: it compares contents regardless of
  // order and still counts a lost or doubled copy.
  std::multiset<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().rfind("prefs.db.corrupt-", 0) == 0) {
      kept.insert(ReadBytes(entry.path().string()));
    }
  }
  EXPECT_EQ(kept, std::multiset<std::string>(std::begin(junk), std::end(junk)));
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
  // A regular file in the place of a parent folder stops creation even for root, which removing
  // permissions would not.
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
  // 5000000000 is above INT_MAX (2147483647); cut to 32 bits it would pass as 705032704. 'abc' is
  // no number at all. Both must be refused rather than converted.
  RunSql(path,
         "INSERT INTO prefs VALUES ('huge', 'int', 5000000000);"
         "INSERT INTO prefs VALUES ('wordy', 'float', 'abc');");
  PrefsOpenResult r = OpenSqlitePrefs(path);
  EXPECT_NE(r.problem.find(path), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("2 unreadable entries"), std::string::npos) << r.problem;
  EXPECT_EQ(r.prefs->GetInt("good"), 1);
  EXPECT_FALSE(r.prefs->HasKey("huge"));
  EXPECT_FALSE(r.prefs->HasKey("wordy"));
  // Setting a key whose row was skipped replaces the bad row. That leaves only 'wordy', so the
  // next open counts one entry instead of two.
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
  // Both triggers are needed: "a" already has a row while "b" and "c" do not, so a save may arrive
  // as an update or as an insert.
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
  // Three saves fail but only the first is reported. The reads below must still give the new
  // values, though the file has none of them.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("disk is full"), std::string::npos) << errors[0];
  EXPECT_EQ(p.GetInt("a"), 2);
  EXPECT_EQ(p.GetFloat("b"), 1.5f);

  // The next save that gets through takes the missed ones with it.
  RunSql(path, allowWrites);
  p.SetInt("d", 4);
  {
    // Opened while the first store is still open, so these values come from the file and not from
    // that store's memory or from a final write at closing.
    PrefsOpenResult reader = OpenSqlitePrefs(path);
    EXPECT_EQ(reader.prefs->GetInt("a"), 2);
    EXPECT_EQ(reader.prefs->GetFloat("b"), 1.5f);
    EXPECT_EQ(reader.prefs->GetInt("c"), 3);
    EXPECT_EQ(reader.prefs->GetInt("d"), 4);
  }

  // A second outage is news again; closing makes one more attempt.
  RunSql(path, failWrites);
  // The successful save of "d" ended the first outage, so this failure is reported again and the
  // count goes from 1 to 2.
  p.SetInt("e", 5);
  EXPECT_EQ(errors.size(), 2u);
  RunSql(path, allowWrites);
  // The triggers are gone by now, so the attempt made while closing succeeds: no third error, and
  // "e" is in the file.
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
  // In WAL mode BEGIN EXCLUSIVE alone still lets other connections read, so exclusive locking mode
  // is set first to shut them out as well.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  PrefsOpenResult r = OpenSqlitePrefs(path);
  EXPECT_NE(r.problem.find(path), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("locked"), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("in memory only"), std::string::npos) << r.problem;
  r.prefs->SetInt("best", 13);  // kept in memory, must not reach the file
  EXPECT_EQ(r.prefs->GetInt("best"), 13);
  // Closed while the lock is still held, so the whole life of this store falls within the lock.
  // Closing the holder then rolls back its open transaction and frees the file.
  r.prefs.reset();
  sqlite3_close(holder);

  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos)
        << entry.path();
  }
  PrefsOpenResult again = OpenSqlitePrefs(path);
  EXPECT_EQ(again.problem, "");
  // 12 is the value from before the lock; 13 would mean the memory-only change had reached the
  // file.
  EXPECT_EQ(again.prefs->GetInt("best"), 12);
}

// A second copy of the game (or a save tool) may have the same file open.
TEST(SqlitePrefs, TwoOpenersShareTheFile) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  std::vector<std::string> errors;
  auto collect = [&errors](const std::string& e) { errors.push_back(e); };
  PrefsOpenResult a = OpenSqlitePrefs(path, collect);
  PrefsOpenResult b = OpenSqlitePrefs(path, collect);
  EXPECT_EQ(a.problem, "");
  EXPECT_EQ(b.problem, "");
  // Both stores were opened before either key existed, so neither has loaded the other's. Saving
  // must touch only the changed key; writing back everything a store knows as the full contents
  // would drop "from_a" or "from_b".
  a.prefs->SetInt("from_a", 1);
  b.prefs->SetInt("from_b", 2);
  a.prefs.reset();
  b.prefs.reset();
  EXPECT_TRUE(errors.empty());
  PrefsOpenResult c = OpenSqlitePrefs(path);
  EXPECT_EQ(c.prefs->GetInt("from_a"), 1);
  EXPECT_EQ(c.prefs->GetInt("from_b"), 2);
}

// --- Where the store lives -------------------------------------------------

class EnvScope {
 public:
  // A null value unsets the variable, while "" sets it to an empty string. The old value is copied
  // before the change because the pointer from getenv may not survive setenv. Only the pointer to
  // the name is kept, so the name must outlive the object; the callers pass literals.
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
  // Empty when the variable was not set at all, so the destructor can tell that from a variable
  // set to "" and restore the right one.
  std::optional<std::string> saved_;
};

TEST(DefaultPrefsPath, FollowsXdgDataHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  // The rows go from the most specific source to the last resort: an absolute XDG_DATA_HOME wins,
  // with or without a trailing slash; an empty, unset or relative one gives way to HOME; and
  // without a usable HOME the result is a relative path.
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
    // Created inside the loop, so the real environment is back before the next row and no row
    // depends on the one before it.
    EnvScope xdg("XDG_DATA_HOME", c.xdg);
    EnvScope home("HOME", c.home);
    EXPECT_EQ(engine::DefaultPrefsPath(), c.expected);
  }
}

}  // namespace prefs_test
