#include "engine/SqlitePrefs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace engine {
namespace {

namespace fs = std::filesystem;
using ErrorHandler = std::function<void(const std::string&)>;

// Long enough to ride out another process's commit or WAL recovery, short
// enough that a stuck lock doesn't freeze the game for long.
constexpr int kBusyTimeoutMs = 1000;

// Floats are kept as their 32-bit pattern rather than as REAL: a double holds
// every finite float exactly, but SQLite turns NaN into NULL.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS prefs ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('int', 'float')),"
    " value INTEGER NOT NULL"
    ") WITHOUT ROWID";
// ON CONFLICT (key) only prepares against a table whose key is unique, so a
// foreign "prefs" table is caught at open rather than on the first save.
constexpr const char* kUpsert =
    "INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (key) DO UPDATE SET kind = excluded.kind, value = excluded.value";
constexpr const char* kSelectAll = "SELECT key, kind, value FROM prefs";

constexpr const char* kIntKind = "int";
constexpr const char* kFloatKind = "float";

const char* const kSidecarSuffixes[] = {"-wal", "-shm", "-journal"};

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

void WriteToStderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string StoreName(const std::string& path) { return "preferences store " + path; }

int64_t FloatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

float FloatFromBits(int64_t stored) {
  uint32_t bits = static_cast<uint32_t>(stored);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// One entry as it is written to the table.
struct Row {
  bool isFloat = false;
  int64_t value = 0;
};

class SqlitePrefs final : public Prefs {
 public:
  SqlitePrefs(DbPtr db, StmtPtr upsert, MemoryPrefs cache, std::string path, ErrorHandler onError)
      : db_(std::move(db)),
        upsert_(std::move(upsert)),
        cache_(std::move(cache)),
        path_(std::move(path)),
        onError_(std::move(onError)) {}

  ~SqlitePrefs() override {
    if (pending_.empty()) return;
    RetryPending();
    if (!pending_.empty()) {
      onError_(StoreName(path_) + ": " + std::to_string(pending_.size()) +
               " change(s) could not be saved before closing (" + lastError_ + ")");
    }
  }

  bool HasKey(const std::string& key) override { return cache_.HasKey(key); }
  int GetInt(const std::string& key, int defaultValue) override {
    return cache_.GetInt(key, defaultValue);
  }
  float GetFloat(const std::string& key, float defaultValue) override {
    return cache_.GetFloat(key, defaultValue);
  }

  void SetInt(const std::string& key, int value) override {
    cache_.SetInt(key, value);
    Save(key, Row{false, value});
  }
  void SetFloat(const std::string& key, float value) override {
    cache_.SetFloat(key, value);
    Save(key, Row{true, FloatBits(value)});
  }

 private:
  void Save(const std::string& key, Row row) {
    if (!Write(key, row)) {
      pending_[key] = row;
      if (!failing_) {
        failing_ = true;
        onError_(StoreName(path_) + ": could not save '" + key + "' (" + lastError_ +
                 "); keeping changes in memory and retrying with the next save");
      }
      return;
    }
    if (pending_.empty()) return;
    pending_.erase(key);
    RetryPending();
  }

  // Once the backend takes writes again, the values it missed go in too.
  void RetryPending() {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (!Write(it->first, it->second)) return;
      it = pending_.erase(it);
    }
    failing_ = false;
  }

  // Autocommit: the row is committed to the WAL when the step returns.
  bool Write(const std::string& key, Row row) {
    sqlite3_stmt* stmt = upsert_.get();
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, row.isFloat ? kFloatKind : kIntKind, -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 3, row.value);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) lastError_ = sqlite3_errmsg(db_.get());
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);  // the key's buffer is the caller's
    return rc == SQLITE_DONE;
  }

  DbPtr db_;
  StmtPtr upsert_;  // after db_, so it is finalized first
  MemoryPrefs cache_;
  std::string path_;
  ErrorHandler onError_;
  std::map<std::string, Row> pending_;  // written to the cache but not the file
  bool failing_ = false;
  std::string lastError_;
};

// What to do with a file that could not be used.
enum class Verdict {
  kOk,
  kMoveAside,   // the file itself is bad: keep it under another name, start afresh
  kLeaveAlone,  // the file may be fine (locked, I/O trouble): don't touch it
};

struct Attempt {
  Verdict verdict = Verdict::kOk;
  std::unique_ptr<Prefs> prefs;
  std::string what;     // why it failed, to follow the store's name
  std::string warning;  // opened, but something in it was skipped
};

Attempt Failed(Verdict verdict, std::string what) {
  Attempt a;
  a.verdict = verdict;
  a.what = std::move(what);
  return a;
}

// Turns an SQLite failure on `db` into a verdict and a description.
Attempt FailedWith(int rc, sqlite3* db) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Failed(Verdict::kMoveAside, "is corrupt (" + message + ")");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: {
      // Only here is the system error about this file rather than a stale probe.
      int sysErrno = db ? sqlite3_system_errno(db) : 0;
      if (sysErrno != 0) message += std::string(": ") + std::strerror(sysErrno);
      return Failed(Verdict::kMoveAside, "cannot be opened for reading and writing (" + message + ")");
    }
    default:
      return Failed(Verdict::kLeaveAlone, "could not be opened (" + message + ")");
  }
}

// Leaves a rejected file exactly as found: no checkpoint into it on close.
class KeepUntouchedOnClose {
 public:
  explicit KeepUntouchedOnClose(sqlite3* db) : db_(db) {}
  ~KeepUntouchedOnClose() {
    if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
  }
  void Accept() { db_ = nullptr; }

 private:
  sqlite3* db_;
};

// Runs one statement to completion, keeping the first column of its first row.
int Run(sqlite3* db, const char* sql, std::string* firstValue = nullptr) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  StmtPtr stmt(raw);
  if (rc != SQLITE_OK) return rc;
  bool first = true;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (first && firstValue) {
      const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
      *firstValue = text ? reinterpret_cast<const char*>(text) : "";
    }
    first = false;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Reads every entry into `cache`. Entries this game could not have written
// are skipped, and named in `warning`, instead of condemning the whole store.
int LoadAll(sqlite3* db, MemoryPrefs& cache, std::string& warning) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, kSelectAll, -1, &raw, nullptr);
  StmtPtr stmt(raw);
  if (rc != SQLITE_OK) return rc;
  int skipped = 0;
  std::string firstSkipped;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const char* keyText = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    std::string key(keyText ? keyText : "", sqlite3_column_bytes(stmt.get(), 0));
    const unsigned char* kindText = sqlite3_column_text(stmt.get(), 1);
    std::string kind = kindText ? reinterpret_cast<const char*>(kindText) : "";
    bool isInteger = sqlite3_column_type(stmt.get(), 2) == SQLITE_INTEGER;
    int64_t value = sqlite3_column_int64(stmt.get(), 2);
    if (isInteger && kind == kIntKind && value >= INT32_MIN && value <= INT32_MAX) {
      cache.SetInt(key, static_cast<int>(value));
    } else if (isInteger && kind == kFloatKind && value >= 0 && value <= UINT32_MAX) {
      cache.SetFloat(key, FloatFromBits(value));
    } else {
      if (skipped++ == 0) firstSkipped = key;
    }
  }
  if (rc != SQLITE_DONE) return rc;
  if (skipped > 0) {
    warning = "has " + std::to_string(skipped) + " unreadable entr" +
              (skipped == 1 ? "y" : "ies") + " (first: '" + firstSkipped +
              "'); ignored them and kept the rest";
  }
  return SQLITE_OK;
}

Attempt TryOpen(const std::string& path, const ErrorHandler& onError) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return Failed(Verdict::kMoveAside,
                  fs::is_directory(status) ? "is a directory, not a file" : "is not a regular file");
  }

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  DbPtr db(raw);
  if (!db) return Failed(Verdict::kLeaveAlone, "could not be opened (out of memory)");
  if (rc != SQLITE_OK) return FailedWith(rc, db.get());
  KeepUntouchedOnClose untouched(db.get());  // declared after db, so runs before the close
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  // SQLite quietly falls back to read-only when the file's permissions say so.
  if (sqlite3_db_readonly(db.get(), "main") == 1) {
    return Failed(Verdict::kMoveAside, "cannot be opened for writing (permission denied)");
  }

  std::string check;
  if ((rc = Run(db.get(), "PRAGMA quick_check", &check)) != SQLITE_OK) {
    return FailedWith(rc, db.get());
  }
  if (check != "ok") {
    return Failed(Verdict::kMoveAside, "is corrupt (failed its integrity check: " + check + ")");
  }

  // A plain SQL error while preparing means the file holds some other "prefs"
  // (a table with other columns, a view) that these statements reject.
  auto layoutOrOther = [&](int failure) {
    if ((failure & 0xff) != SQLITE_ERROR) return FailedWith(failure, db.get());
    return Failed(Verdict::kMoveAside, std::string("has a layout this game cannot use (") +
                                           sqlite3_errmsg(db.get()) + ")");
  };
  auto prepareUpsert = [&](StmtPtr& out) {
    sqlite3_stmt* stmt = nullptr;
    int result = sqlite3_prepare_v3(db.get(), kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    out.reset(stmt);
    return result;
  };
  // The layout is checked before anything is written, so a rejected file is
  // moved aside exactly as it was found.
  std::string existing;
  if ((rc = Run(db.get(), "SELECT type FROM sqlite_master WHERE name = 'prefs'", &existing)) !=
      SQLITE_OK) {
    return FailedWith(rc, db.get());
  }
  StmtPtr upsert;
  if (!existing.empty() && (rc = prepareUpsert(upsert)) != SQLITE_OK) return layoutOrOther(rc);

  // WAL with synchronous=NORMAL: a commit is one append to the log without an
  // fsync, so saves stay cheap, and a killed process loses nothing committed.
  std::string mode;
  if ((rc = Run(db.get(), "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK) {
    return FailedWith(rc, db.get());
  }
  if (mode != "wal") {
    // The log lives beside the file; this happens when its folder is read-only.
    return Failed(Verdict::kLeaveAlone,
                  "cannot be written (could not start its write-ahead log; journal mode stayed '" +
                      mode + "')");
  }
  if ((rc = Run(db.get(), "PRAGMA synchronous=NORMAL")) != SQLITE_OK) {
    return FailedWith(rc, db.get());
  }
  if (existing.empty()) {
    if ((rc = Run(db.get(), kCreateTable)) != SQLITE_OK) return FailedWith(rc, db.get());
    if ((rc = prepareUpsert(upsert)) != SQLITE_OK) return FailedWith(rc, db.get());
  }

  MemoryPrefs cache;
  Attempt ok;
  if ((rc = LoadAll(db.get(), cache, ok.warning)) != SQLITE_OK) return layoutOrOther(rc);
  untouched.Accept();
  ok.prefs = std::make_unique<SqlitePrefs>(std::move(db), std::move(upsert), std::move(cache), path,
                                           onError);
  return ok;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

struct MoveResult {
  bool complete = false;  // the file and all its sidecars were moved
  std::string clause;     // what happened, to follow "; "
};

// Renames the store and its journal files to an unused "<path>.corrupt-<time>"
// name, never replacing an earlier one. The journals must go too, or SQLite
// would replay a stale log into the fresh store.
MoveResult MoveAside(const std::string& path) {
  const std::string base = path + ".corrupt-" + Timestamp();
  std::string aside = base;
  for (int n = 2;; ++n) {
    bool taken = Exists(aside);
    for (const char* suffix : kSidecarSuffixes) taken = taken || Exists(aside + suffix);
    if (!taken) break;
    if (n > 1000) return {false, "could not find a free name to move it to"};
    aside = base + "-" + std::to_string(n);
  }

  MoveResult result;
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    result.clause = std::string("could not move it aside (") + std::strerror(errno) + ")";
    return result;
  }
  result.clause = "moved it to " + aside;
  for (const char* suffix : kSidecarSuffixes) {
    std::string from = path + suffix;
    if (Exists(from) && std::rename(from.c_str(), (aside + suffix).c_str()) != 0) {
      result.clause += std::string(" but could not move ") + from + " (" + std::strerror(errno) + ")";
      return result;
    }
  }
  result.complete = true;
  return result;
}

PrefsOpenResult InMemory(std::string problem) {
  return {std::make_unique<MemoryPrefs>(),
          std::move(problem) + "; progress will be kept in memory only this session"};
}

}  // namespace

PrefsOpenResult OpenSqlitePrefs(const std::string& path,
                                std::function<void(const std::string&)> onError) {
  if (!onError) onError = WriteToStderr;
  if (path.empty()) return InMemory("preferences store path is empty");
  const std::string store = StoreName(path);

  fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      return InMemory("cannot create folder " + folder.string() + " for " + store + " (" +
                      ec.message() + ")");
    }
  }

  Attempt first = TryOpen(path, onError);
  if (first.verdict == Verdict::kOk) {
    return {std::move(first.prefs), first.warning.empty() ? "" : store + " " + first.warning};
  }
  std::string problem = store + " " + first.what;
  if (first.verdict == Verdict::kLeaveAlone) return InMemory(problem + "; left it untouched");

  MoveResult moved = MoveAside(path);
  problem += "; " + moved.clause;
  if (!moved.complete) return InMemory(problem);

  Attempt fresh = TryOpen(path, onError);
  if (fresh.verdict != Verdict::kOk) {
    return InMemory(problem + ", but the new store " + fresh.what);
  }
  return {std::move(fresh.prefs), problem + " and started from the defaults"};
}

std::string DefaultPrefsPath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return (fs::path(xdg) / "soulrope" / "prefs.db").string();
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') {
    return (fs::path(home) / ".local" / "share" / "soulrope" / "prefs.db").string();
  }
  return (fs::path("soulrope") / "prefs.db").string();
}

}  // namespace engine
