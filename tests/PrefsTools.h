// Helpers for the store's tests: files and folders as they are on disk,
// another program's SQLite connection, a stand-in for the page's storage, and
// running a program with limits set in the child before it starts.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/WebPrefs.h"
#include "tests/ChildProcess.h"

namespace prefs_tools {

namespace fs = std::filesystem;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs SQL on a file through a connection of its own, as another tool would.
inline void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in: " << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

// Everything in a folder as the file system shows it, links not followed:
// kind, mode, size, modification time, device number and the bytes of every
// regular file. Two equal states mean nothing was created, removed, renamed,
// written or even touched.
inline std::map<std::string, std::string> FolderState(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st{};
    const std::string path = it->path().string();
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string line = "mode " + std::to_string(st.st_mode) + " size " + std::to_string(st.st_size) + " mtime " +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " rdev " +
                       std::to_string(st.st_rdev);
    if (S_ISREG(st.st_mode)) line += " bytes " + ReadBytes(path);
    if (S_ISLNK(st.st_mode)) line += " to " + fs::read_symlink(it->path(), ec).string();
    out[fs::relative(it->path(), folder).string()] = line;
  }
  return out;
}

// Names that differ between two folder states, for failure messages (the
// states themselves hold whole files).
inline std::string Changed(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
  std::string names;
  for (const auto& [name, state] : before) {
    auto it = after.find(name);
    if (it == after.end()) names += " -" + name;
    else if (it->second != state) names += " ~" + name;
  }
  for (const auto& [name, state] : after)
    if (!before.count(name)) names += " +" + name;
  return names.empty() ? "(nothing)" : names;
}

// The page's storage as a map, able to stop at its N-th change the way a
// killed tab stops: that change and every later one never happen.
class MapStorage final : public engine::StringStorage {
 public:
  std::map<std::string, std::string> items;
  long changesLeft = -1;  // below 0: no limit
  long changes = 0;       // made so far
  bool full = false;      // refuse every Set, like a full quota

  bool Get(const std::string& item, std::string* value) override {
    auto it = items.find(item);
    if (it == items.end()) return false;
    *value = it->second;
    return true;
  }
  bool Set(const std::string& item, const std::string& value) override {
    if (full) return false;
    if (Dead()) return true;  // the tab is gone: what it "wrote" never lands
    items[item] = value;
    return true;
  }
  void Remove(const std::string& item) override {
    if (!Dead()) items.erase(item);
  }

 private:
  bool Dead() {
    ++changes;
    if (changesLeft < 0) return false;
    if (changesLeft == 0) return true;
    --changesLeft;
    return false;
  }
};

// For a child about to run a program: takes away root's power to read and
// write files whatever their permissions, for good (the program inherits it),
// so that a read-only file is read-only to it. False if it cannot.
inline bool DropFileOverride() {
  if (geteuid() != 0) return true;  // permissions apply already
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    const unsigned bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Whether this machine lets a test make a read-only file read-only for the
// game it runs (false as root without the right to drop capabilities).
inline bool CanDropFileOverride() {
  const pid_t pid = fork();
  if (pid == 0) _exit(DropFileOverride() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using test::ProcessResult;
using test::RunProcess;

// The lines a program wrote, without the last newline.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace prefs_tools

namespace prefs_tools {

// The game the tests run: the one built with them, or SOULROPE_TEST_GAME when
// set (to try the tests on another build of it).
inline std::string GameBinary() {
  if (const char* other = std::getenv("SOULROPE_TEST_GAME"); other && *other) return other;
#ifdef SOULROPE_BINARY
  return SOULROPE_BINARY;
#else
  return "";
#endif
}

// The path of a program on PATH, or "" when there is none.
inline std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// Copies every file of `from` into `to` (made if missing), links as links.
inline void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

}  // namespace prefs_tools
