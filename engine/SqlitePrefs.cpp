#include "engine/SqlitePrefs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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
#include <vector>

namespace engine {
namespace {

namespace fs = std::filesystem;
using ErrorHandler = std::function<void(const std::string&)>;

// While opening: long enough to ride out another program's commit or a WAL
// recovery. Once open, saves never wait (see SqlitePrefs::Flush).
constexpr int kOpenBusyTimeoutMs = 1000;

// Marks the file as this game's in the database header ("SoRo"), so a damaged
// store can still be told from another program's database.
constexpr int64_t kApplicationId = 0x536f526f;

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

// A path as one printable line: a newline in a file name must not split the
// message, nor an escape sequence reach the terminal.
std::string Shown(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string StoreName(const std::string& path) { return "preferences store " + Shown(path); }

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

// SQLite's message, with the system's reason when the file itself failed
// ("disk I/O error: File too large" says more than "disk I/O error").
std::string ErrorText(sqlite3* db) {
  std::string message = sqlite3_errmsg(db);
  const int rc = sqlite3_extended_errcode(db) & 0xff;
  const int sysErrno = sqlite3_system_errno(db);
  if ((rc == SQLITE_IOERR || rc == SQLITE_FULL || rc == SQLITE_CANTOPEN) && sysErrno != 0)
    message += std::string(": ") + std::strerror(sysErrno);
  // A write past a file-size limit fails like a full disk, and SQLite does
  // not always keep the system's reason; the limit itself is the clue.
  rlimit limit{};
  if ((rc == SQLITE_IOERR || rc == SQLITE_FULL) && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    message += "; files of this process may not grow past " + std::to_string(limit.rlim_cur) +
               " bytes (ulimit -f)";
  }
  return message;
}

// Holds the lock that makes one copy of the game the writer of a store. An
// advisory lock on a file of its own: SQLite's locks on the store are POSIX
// locks, which closing any other descriptor of the store would drop.
class StoreLock {
 public:
  enum class Result { kTaken, kInUse, kFailed };

  StoreLock() = default;
  StoreLock(StoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  StoreLock& operator=(StoreLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);
  }

  Result Take(const std::string& storePath, std::string* why) {
    const std::string path = storePath + ".lock";
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      *why = "cannot be written (its lock file " + Shown(path) + " is not a regular file)";
      return Result::kFailed;
    }
    int fd;
    while ((fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644)) < 0 &&
           errno == EINTR) {
    }
    if (fd < 0) {
      *why = "cannot be written (cannot open its lock file " + Shown(path) + ": " + std::strerror(errno) + ")";
      return Result::kFailed;
    }
    int rc;
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) {
        *why = "is in use by another running copy of the game";
        return Result::kInUse;
      }
      *why = "cannot be written (cannot lock " + Shown(path) + ": " + std::strerror(err) + ")";
      return Result::kFailed;
    }
    fd_ = fd;
    return Result::kTaken;
  }

 private:
  int fd_ = -1;
};

// One entry as it is written to the table.
struct Row {
  bool isFloat = false;
  int64_t value = 0;
};

class SqlitePrefs final : public Prefs {
 public:
  SqlitePrefs(StoreLock lock, DbPtr db, StmtPtr upsert, MemoryPrefs cache, std::string path,
              ErrorHandler onError)
      : lock_(std::move(lock)),
        db_(std::move(db)),
        upsert_(std::move(upsert)),
        cache_(std::move(cache)),
        path_(std::move(path)),
        onError_(std::move(onError)) {
    begin_ = Prepare("BEGIN IMMEDIATE");
    commit_ = Prepare("COMMIT");
    rollback_ = Prepare("ROLLBACK");
  }

  ~SqlitePrefs() override {
    if (pending_.empty()) return;
    if (WriteAll()) return;
    onError_(StoreName(path_) + ": " + std::to_string(pending_.size()) +
             " change(s) could not be saved before closing (" + lastError_ + ")");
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
    Stage(key, Row{false, value});
  }
  void SetFloat(const std::string& key, float value) override {
    cache_.SetFloat(key, value);
    Stage(key, Row{true, FloatBits(value)});
  }

  void Begin() override { ++depth_; }
  void Commit() override {
    if (depth_ == 0) return;
    if (--depth_ == 0 && changed_) Flush();
  }

 private:
  StmtPtr Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    return StmtPtr(stmt);
  }

  void Stage(const std::string& key, Row row) {
    pending_[key] = row;
    changed_ = true;
    if (depth_ == 0) Flush();
  }

  // Everything not yet in the file goes in as one transaction, so a change
  // that once failed is never written apart from the step it belongs to.
  void Flush() {
    changed_ = false;
    if (WriteAll()) {
      failing_ = false;
      return;
    }
    if (failing_) return;
    failing_ = true;
    const std::string& first = pending_.begin()->first;
    const size_t others = pending_.size() - 1;
    onError_(StoreName(path_) + ": could not save '" + first + "'" +
             (others ? " and " + std::to_string(others) + " other change(s)" : std::string()) + " (" +
             lastError_ + "); keeping changes in memory and retrying with the next save");
  }

  bool WriteAll() {
    if (pending_.empty()) return true;
    // A single statement commits atomically by itself.
    const bool transaction = pending_.size() > 1;
    if (transaction && !Step(begin_.get())) return false;
    for (const auto& [key, row] : pending_) {
      if (!Write(key, row)) {
        if (transaction) RollBack();
        return false;
      }
    }
    if (transaction && !Step(commit_.get())) {
      RollBack();
      return false;
    }
    pending_.clear();
    return true;
  }

  bool Step(sqlite3_stmt* stmt) {
    if (!stmt) {
      lastError_ = ErrorText(db_.get());
      return false;
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) lastError_ = ErrorText(db_.get());
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
  }

  // After a failure SQLite may or may not have ended the transaction itself.
  void RollBack() {
    if (sqlite3_get_autocommit(db_.get()) == 0 && rollback_) {
      sqlite3_step(rollback_.get());
      sqlite3_reset(rollback_.get());
    }
  }

  bool Write(const std::string& key, Row row) {
    sqlite3_stmt* stmt = upsert_.get();
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, row.isFloat ? kFloatKind : kIntKind, -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 3, row.value);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) lastError_ = ErrorText(db_.get());
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);  // the key's buffer is the caller's
    return rc == SQLITE_DONE;
  }

  StoreLock lock_;  // first, so it is let go after the file is closed
  DbPtr db_;
  StmtPtr upsert_;  // statements after db_, so they are finalized first
  StmtPtr begin_, commit_, rollback_;
  MemoryPrefs cache_;
  std::string path_;
  ErrorHandler onError_;
  std::map<std::string, Row> pending_;  // in the cache but not yet in the file
  int depth_ = 0;                       // open batches
  bool changed_ = false;                // staged since the last attempt to write
  bool failing_ = false;
  std::string lastError_;
};

// What to do with a path that could not be used.
enum class Verdict {
  kOk,
  kMoveAside,   // a store of this game, damaged: keep it under another name, start afresh
  kLeaveAlone,  // the store may be fine (read-only, locked, I/O trouble): don't touch it
  kRefuse,      // not a store of this game: don't touch it, and say the path is wrong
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

// Turns an SQLite failure on a store of this game into a verdict.
Attempt FailedWith(int rc, sqlite3* db) {
  std::string message = db ? ErrorText(db) : sqlite3_errstr(rc);
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Failed(Verdict::kMoveAside, "is corrupt (" + message + ")");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return Failed(Verdict::kLeaveAlone, "cannot be written (" + message + ")");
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

int PrepareUpsert(sqlite3* db, StmtPtr& out) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  out.reset(stmt);
  return rc;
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

// A name from someone else's file, safe to put in a one-line message.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 60)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return out;
}

// Whether a database is a store of this game, judged from its header and the
// names in its schema.
struct Identity {
  int rc = SQLITE_OK;  // not OK: the schema could not be read
  bool ours = false;
  bool hasTable = false;  // our "prefs" table is there
  int64_t applicationId = 0;
  std::string foreign;  // when not ours: what it holds instead
};

Identity Identify(sqlite3* db) {
  Identity id;
  std::string appId;
  if ((id.rc = Run(db, "PRAGMA application_id", &appId)) != SQLITE_OK) return id;
  id.applicationId = std::strtoll(appId.c_str(), nullptr, 10);

  sqlite3_stmt* raw = nullptr;
  id.rc = sqlite3_prepare_v2(db, "SELECT name, type FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                             -1, &raw, nullptr);
  StmtPtr stmt(raw);
  if (id.rc != SQLITE_OK) return id;
  std::vector<std::string> others;
  bool prefsIsTable = false, prefsSeen = false;
  while ((id.rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    const std::string n = name ? name : "";
    if (n == "prefs") {
      prefsSeen = true;
      prefsIsTable = type && std::strcmp(type, "table") == 0;
    } else {
      others.push_back(n);
    }
  }
  if (id.rc != SQLITE_DONE) return id;
  id.rc = SQLITE_OK;
  id.hasTable = prefsSeen;

  if (id.applicationId == kApplicationId) {
    id.ours = true;
    return id;
  }
  if (id.applicationId != 0) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(id.applicationId & 0xffffffff));
    id.foreign = std::string("it carries another program's application id, 0x") + hex;
    return id;
  }
  // Stores from before the header carried the game's id: exactly our table.
  StmtPtr upsert;
  const bool layoutOk = prefsSeen && prefsIsTable && PrepareUpsert(db, upsert) == SQLITE_OK;
  if (others.empty() && (!prefsSeen || layoutOk)) {
    id.ours = true;
    return id;
  }
  if (!others.empty()) {
    id.foreign = "it holds '" + Printable(others.front()) + "'" +
                 (others.size() > 1 ? " and " + std::to_string(others.size() - 1) + " more" : std::string()) +
                 ", which this game never makes";
  } else {
    id.foreign = "its 'prefs' is not laid out as this game's";
  }
  return id;
}

// "file:" URI for a path, for the URI-only open flags.
std::string FileUri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (unsigned char c : fs::absolute(path).string()) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri + "?" + query;
}

bool HasContent(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return !ec && size > 0;
}

// Reads the main file only: no locks, no journal or log opened or replayed,
// nothing written beside it. For looking at a file before deciding anything.
DbPtr OpenImmutable(const std::string& path) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(FileUri(path, "immutable=1").c_str(), &raw,
                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  return DbPtr(raw);
}

// The saved values of a store this process may not write, read without
// writing anything, so a game that cannot save still shows the progress.
bool LoadSnapshot(const std::string& path, MemoryPrefs& cache) {
  sqlite3* raw = nullptr;
  // With a log in use the main file alone may be stale; reading the log needs
  // its shared index, which only an ordinary read-only connection uses.
  const bool logInUse = HasContent(path + "-wal");
  int rc = sqlite3_open_v2(logInUse ? FileUri(path, "mode=ro").c_str() : FileUri(path, "immutable=1").c_str(), &raw,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) return false;
  sqlite3_busy_timeout(db.get(), 200);
  MemoryPrefs loaded;
  std::string warning;
  if (!Identify(db.get()).ours || LoadAll(db.get(), loaded, warning) != SQLITE_OK) return false;
  cache = std::move(loaded);
  return true;
}

const char* FileKind(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::directory: return "a directory";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::socket: return "a socket";
    default: return "a special file";
  }
}

struct Inspection {
  bool exists = false;
  bool empty = false;
  bool readOnly = false;
};

// Looks at what is at `path` without changing anything on disk. kOk means: a
// file this game may open as its store, or nothing yet.
Attempt Inspect(const std::string& path, Inspection& out) {
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(path, ec);
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    if (fs::is_symlink(link)) return Failed(Verdict::kRefuse, "is a symbolic link to nothing");
    return {};
  }
  if (!fs::is_regular_file(status)) return Failed(Verdict::kRefuse, std::string("is ") + FileKind(status) + ", not a file");
  out.exists = true;

  // Opened through SQLite even for the header: its own layer keeps descriptors
  // of a file that another connection of this process has locked, where a
  // plain close() would drop that connection's locks. No statement runs here,
  // so nothing is read beyond the header and nothing is written.
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) {
    const int sysErrno = db ? sqlite3_system_errno(db.get()) : 0;
    return Failed(Verdict::kLeaveAlone,
                  std::string("cannot be read (") + (sysErrno ? std::strerror(sysErrno) : sqlite3_errstr(rc)) + ")");
  }
  out.readOnly = sqlite3_db_readonly(db.get(), "main") == 1;
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = 0;
  unsigned char header[100] = {};
  if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods || file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
    return Failed(Verdict::kLeaveAlone, "cannot be read (its size is unknown)");
  }
  rc = size > 0 ? file->pMethods->xRead(file, header, sizeof header, 0) : SQLITE_OK;
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
    return Failed(Verdict::kLeaveAlone, std::string("cannot be read (") + sqlite3_errstr(rc) + ")");
  }
  db.reset();
  out.empty = size == 0;
  if (out.empty) return {};  // what a crash right after creating the file leaves

  static const char kMagic[] = "SQLite format 3";  // and its terminating zero: 16 bytes
  if (size < 16 || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return Failed(Verdict::kRefuse, "is not an SQLite database, so not a store of this game");
  }
  const int64_t headerId = size >= 72 ? (int64_t{header[68]} << 24 | header[69] << 16 | header[70] << 8 | header[71]) : 0;

  DbPtr look = OpenImmutable(path);
  Identity id;
  if (look) {
    id = Identify(look.get());
  } else {
    id.rc = SQLITE_CANTOPEN;
  }
  look.reset();
  if (id.rc != SQLITE_OK) {
    // Unreadable inside: only the id in its header can say it is ours.
    if (headerId != kApplicationId) {
      return Failed(Verdict::kRefuse, std::string("is a damaged SQLite database (") + sqlite3_errstr(id.rc) +
                                          ") that this game cannot tell from another program's");
    }
  } else if (!id.ours) {
    return Failed(Verdict::kRefuse, "is another program's SQLite database (" + id.foreign + ")");
  }
  return {};
}

// Opens the store for writing; the caller holds the store's lock.
Attempt TryOpen(const std::string& path, StoreLock& lock, const ErrorHandler& onError) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  DbPtr db(raw);
  if (!db) return Failed(Verdict::kLeaveAlone, "could not be opened (out of memory)");
  if (rc != SQLITE_OK) return FailedWith(rc, db.get());
  KeepUntouchedOnClose untouched(db.get());  // declared after db, so runs before the close
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kOpenBusyTimeoutMs);
  // SQLite quietly falls back to read-only when the file's permissions say so.
  if (sqlite3_db_readonly(db.get(), "main") == 1) {
    return Failed(Verdict::kLeaveAlone, "is read-only (permission denied)");
  }

  // Looked at again through this connection: the log may hold what the main
  // file alone did not show.
  Identity id = Identify(db.get());
  if (id.rc != SQLITE_OK) return FailedWith(id.rc, db.get());
  if (!id.ours) return Failed(Verdict::kRefuse, "is another program's SQLite database (" + id.foreign + ")");

  std::string check;
  if ((rc = Run(db.get(), "PRAGMA quick_check", &check)) != SQLITE_OK) return FailedWith(rc, db.get());
  if (check != "ok") {
    return Failed(Verdict::kMoveAside, "is corrupt (failed its integrity check: " + check + ")");
  }

  // The layout is checked before anything is written, so a rejected file is
  // moved aside exactly as it was found.
  StmtPtr upsert;
  if (id.hasTable && (rc = PrepareUpsert(db.get(), upsert)) != SQLITE_OK) {
    if ((rc & 0xff) != SQLITE_ERROR) return FailedWith(rc, db.get());
    return Failed(Verdict::kMoveAside,
                  std::string("has a layout this game cannot use (") + sqlite3_errmsg(db.get()) + ")");
  }

  // WAL with synchronous=NORMAL: a commit is one append to the log without an
  // fsync, so saves stay cheap, and a killed process loses nothing committed.
  std::string mode;
  if ((rc = Run(db.get(), "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK) return FailedWith(rc, db.get());
  if (mode != "wal") {
    // The log lives beside the file; this happens when its folder is read-only.
    return Failed(Verdict::kLeaveAlone,
                  "cannot be written (could not start its write-ahead log; journal mode stayed '" +
                      mode + "')");
  }
  if ((rc = Run(db.get(), "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return FailedWith(rc, db.get());
  if (!id.hasTable || id.applicationId != kApplicationId) {
    const std::string setUp = std::string("BEGIN; ") + kCreateTable + "; PRAGMA application_id=" +
                              std::to_string(kApplicationId) + "; COMMIT";
    if ((rc = sqlite3_exec(db.get(), setUp.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK) {
      Attempt failed = FailedWith(rc, db.get());
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      return failed;
    }
    if (!upsert && (rc = PrepareUpsert(db.get(), upsert)) != SQLITE_OK) return FailedWith(rc, db.get());
  }

  MemoryPrefs cache;
  Attempt ok;
  if ((rc = LoadAll(db.get(), cache, ok.warning)) != SQLITE_OK) {
    if ((rc & 0xff) != SQLITE_ERROR) return FailedWith(rc, db.get());
    return Failed(Verdict::kMoveAside,
                  std::string("has a layout this game cannot use (") + sqlite3_errmsg(db.get()) + ")");
  }
  // From here on a save that finds the write lock taken fails at once and is
  // retried later, instead of holding up the frame.
  sqlite3_busy_timeout(db.get(), 0);
  untouched.Accept();
  ok.prefs = std::make_unique<SqlitePrefs>(std::move(lock), std::move(db), std::move(upsert), std::move(cache),
                                           path, onError);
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
  result.clause = "moved it to " + Shown(aside);
  for (const char* suffix : kSidecarSuffixes) {
    std::string from = path + suffix;
    if (Exists(from) && std::rename(from.c_str(), (aside + suffix).c_str()) != 0) {
      result.clause += " but could not move " + Shown(from) + " (" + std::strerror(errno) + ")";
      return result;
    }
  }
  result.complete = true;
  return result;
}

PrefsOpenResult InMemory(std::string problem, std::unique_ptr<MemoryPrefs> saved = nullptr) {
  if (saved) {
    return {std::move(saved), std::move(problem) + "; playing on from its saved progress, kept in memory only this session"};
  }
  return {std::make_unique<MemoryPrefs>(),
          std::move(problem) + "; progress will be kept in memory only this session"};
}

// Left untouched, but its progress shown when it can be read.
PrefsOpenResult LeftAlone(const std::string& path, const std::string& problem, bool readable) {
  auto saved = std::make_unique<MemoryPrefs>();
  if (!readable || !LoadSnapshot(path, *saved)) saved.reset();
  return InMemory(problem + "; left it untouched", std::move(saved));
}

}  // namespace

PrefsOpenResult OpenSqlitePrefs(const std::string& path,
                                std::function<void(const std::string&)> onError) {
  if (!onError) onError = WriteToStderr;
  if (path.empty()) return InMemory("preferences store path is empty");
  const std::string store = StoreName(path);

  Inspection seen;
  Attempt looked = Inspect(path, seen);
  if (looked.verdict == Verdict::kRefuse) {
    PrefsOpenResult r{std::make_unique<MemoryPrefs>(), store + " " + looked.what + "; left it untouched"};
    r.refused = true;
    return r;
  }
  if (looked.verdict != Verdict::kOk) return LeftAlone(path, store + " " + looked.what, false);
  if (seen.readOnly) return LeftAlone(path, store + " is read-only (permission denied)", !seen.empty);

  fs::path folder = fs::path(path).parent_path();
  if (!seen.exists && !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      return InMemory("cannot create folder " + Shown(folder.string()) + " for " + store + " (" +
                      ec.message() + ")");
    }
  }

  StoreLock lock;
  std::string why;
  if (lock.Take(path, &why) != StoreLock::Result::kTaken) return LeftAlone(path, store + " " + why, seen.exists);

  Attempt first = TryOpen(path, lock, onError);
  if (first.verdict == Verdict::kOk) {
    return {std::move(first.prefs), first.warning.empty() ? "" : store + " " + first.warning};
  }
  std::string problem = store + " " + first.what;
  if (first.verdict == Verdict::kRefuse) {
    PrefsOpenResult r{std::make_unique<MemoryPrefs>(), problem + "; left it untouched"};
    r.refused = true;
    return r;
  }
  if (first.verdict == Verdict::kLeaveAlone) return LeftAlone(path, problem, true);

  MoveResult moved = MoveAside(path);
  problem += "; " + moved.clause;
  if (!moved.complete) return InMemory(problem);

  Attempt fresh = TryOpen(path, lock, onError);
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
