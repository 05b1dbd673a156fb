// Durable preferences on SQLite, for native builds.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Prefs.h"

namespace engine {

struct PrefsOpenResult {
  std::unique_ptr<Prefs> prefs;  // never null
  // Empty when the store opened cleanly; otherwise one line for the player or
  // the log naming the file, what was wrong with it and what was done.
  std::string problem;
};

// Opens (creating it and its folders if missing) the store at `path`. Never
// fails: a corrupt or unusable file is renamed to "<path>.corrupt-<time>"
// (never deleted) and a fresh store takes its place; when no file can be used
// at all the result is a MemoryPrefs and `problem` says so.
//
// Every Set has been written to the file when it returns, so progress survives
// the process being killed at any moment. A write that fails later (disk full)
// keeps the value in memory, is retried with later writes, and is reported
// once per outage through `onError` (default: a line on stderr).
PrefsOpenResult OpenSqlitePrefs(const std::string& path,
                                std::function<void(const std::string&)> onError = {});

// $XDG_DATA_HOME/soulrope/prefs.db when XDG_DATA_HOME is an absolute path
// (relative values are ignored, as the XDG rules ask), else
// $HOME/.local/share/soulrope/prefs.db, else soulrope/prefs.db relative to the
// working directory when HOME is unset too.
std::string DefaultPrefsPath();

}  // namespace engine
