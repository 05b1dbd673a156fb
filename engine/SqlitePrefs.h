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
  // The path holds something that is not a store of this game: a folder, a
  // device or other special file, a file that is not an SQLite database, or
  // another program's database. Nothing on disk was touched and `prefs` is an
  // empty in-memory store. A caller that took the path from the user should
  // stop: the path is wrong, and playing on would save nothing.
  bool refused = false;
};

// Opens (creating it and its folders if missing) the store at `path`:
// - a store of this game that is damaged is renamed to "<path>.corrupt-<time>"
//   (with its journal files; never deleted) and a fresh store takes its place;
// - a healthy store that cannot be written (read-only, in use by another
//   running copy of the game, locked by another program) or cannot be read is
//   left as it is: the result is a MemoryPrefs, holding the saved progress when
//   it could be read, and `problem` says so;
// - anything else at the path is refused (see `refused`).
// One copy of the game at a time writes a store: while it is open the owner
// holds a lock on "<path>.lock", a file made beside the store and left there.
//
// Durability is as Prefs describes: a change is in the file when its Set
// returns outside a batch, and when the outermost Commit returns inside one,
// together with the rest of the batch. Commits go to a write-ahead log, so a
// killed process loses nothing committed and never leaves half a batch. A
// write that fails (disk full, a file-size limit, another program holding the
// write lock: saves never wait for it) keeps the changes in memory, is
// retried as a whole with the next change, and is reported once per outage
// through `onError` (default: a line on stderr).
//
// Several stores of different paths may be open at once in one process.
PrefsOpenResult OpenSqlitePrefs(const std::string& path,
                                std::function<void(const std::string&)> onError = {});

// $XDG_DATA_HOME/soulrope/prefs.db when XDG_DATA_HOME is an absolute path
// (relative values are ignored, as the XDG rules ask), else
// $HOME/.local/share/soulrope/prefs.db, else soulrope/prefs.db relative to the
// working directory when HOME is unset too.
std::string DefaultPrefsPath();

}  // namespace engine
