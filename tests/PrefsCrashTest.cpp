// The game saves on every catch and may be killed at any moment (the player
// closes it, the OS reclaims it). Whatever a Set call has returned from must
// still be there afterwards, and the file must open cleanly.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/SqlitePrefs.h"
#include "tests/TempDir.h"

namespace prefs_crash_test {

constexpr int kRounds = 40;
constexpr int kKeys = 50;
constexpr int kMaxDelayUs = 30000;
// Values stay below 2^24 so every one is exact as a float too.
constexpr int kValuesPerRound = 100000;
constexpr uint32_t kOpenFailed = 0xFFFFFFFF;
constexpr uint32_t kWriteFailed = 0xFFFFFFFE;

using test::TempDir;

// Operation `op` of a round: even ones set an int key (cycling through kKeys),
// odd ones set the "last" float, each to the round's base plus op / 2.
struct Op {
  std::string key;
  bool isFloat;
  int value;
};

Op OpAt(int base, uint32_t op) {
  int value = base + static_cast<int>(op / 2);
  if (op % 2 == 1) return {"last", true, value};
  return {"k" + std::to_string((op / 2) % kKeys), false, value};
}

void Report(int fd, uint32_t word) {
  while (write(fd, &word, sizeof word) < 0 && errno == EINTR) {
  }
}

// Runs in the forked child: no gtest, and the store is opened here, after the
// fork, so no SQLite state is shared with the parent.
[[noreturn]] void RunWriter(const std::string& path, int base, int ackFd) {
  engine::PrefsOpenResult r = engine::OpenSqlitePrefs(path, [ackFd](const std::string&) {
    Report(ackFd, kWriteFailed);
    _exit(4);
  });
  if (!r.problem.empty()) {
    Report(ackFd, kOpenFailed);
    _exit(3);
  }
  for (uint32_t op = 0; op < 2 * kValuesPerRound; ++op) {
    Op o = OpAt(base, op);
    if (o.isFloat) {
      r.prefs->SetFloat(o.key, static_cast<float>(o.value));
    } else {
      r.prefs->SetInt(o.key, o.value);
    }
    Report(ackFd, op);
  }
  _exit(0);
}

// Reads whole words until end of file. The writer's 4-byte writes to a pipe
// are atomic, so no word arrives torn.
void ReadWords(int fd, std::vector<uint32_t>& words) {
  for (;;) {
    uint32_t w;
    ssize_t n = read(fd, &w, sizeof w);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof w)) return;
    words.push_back(w);
  }
}

// Waits for the writer's first word; false if it sent none (it died, or hangs).
bool ReadFirstWord(int fd, std::vector<uint32_t>& words) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, 10000)) < 0 && errno == EINTR) {
  }
  uint32_t w;
  if (ready != 1 || read(fd, &w, sizeof w) != static_cast<ssize_t>(sizeof w)) return false;
  words.push_back(w);
  return true;
}

TEST(PrefsCrash, AcknowledgedWritesSurviveSigkill) {
  TempDir dir;
  const std::string path = dir / "prefs.db";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delayUs(0, kMaxDelayUs);

  // What each key held after the previous round, as found in the file.
  std::map<std::string, int> known;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int base = round * kValuesPerRound;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      RunWriter(path, base, fds[1]);
    }
    close(fds[1]);
    std::vector<uint32_t> acks;
    // Most rounds kill mid-writing; every fourth may also hit the open and
    // the recovery of the previous round's log.
    const bool killWhileWriting = round % 4 != 0;
    const bool wrote = !killWhileWriting || ReadFirstWord(fds[0], acks);
    if (wrote) std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    kill(child, SIGKILL);
    ReadWords(fds[0], acks);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "writer exited with status " << status;

    // Acks arrive in order, so they are exactly the operations 0..n-1.
    for (size_t i = 0; i < acks.size(); ++i) {
      ASSERT_NE(acks[i], kOpenFailed) << "the writer found a problem opening the store";
      ASSERT_NE(acks[i], kWriteFailed) << "a write failed in the writer";
      ASSERT_EQ(acks[i], i);
    }
    ASSERT_TRUE(wrote) << "the writer never wrote";
    const uint32_t acked = static_cast<uint32_t>(acks.size());

    std::map<std::string, int> expected = known;
    for (uint32_t op = 0; op < acked; ++op) {
      Op o = OpAt(base, op);
      expected[o.key] = o.value;
    }
    // The operation after the last ack may have landed before the kill.
    const Op inFlight = OpAt(base, acked);

    std::vector<std::string> errors;
    engine::PrefsOpenResult r =
        engine::OpenSqlitePrefs(path, [&errors](const std::string& e) { errors.push_back(e); });
    ASSERT_EQ(r.problem, "");
    std::vector<std::string> keys = {"last"};
    for (int k = 0; k < kKeys; ++k) keys.push_back("k" + std::to_string(k));
    for (const std::string& key : keys) {
      const bool isFloat = key == "last";
      std::optional<int> stored;
      if (r.prefs->HasKey(key) && !isFloat) stored = r.prefs->GetInt(key, -1);
      if (r.prefs->HasKey(key) && isFloat) {
        float f = r.prefs->GetFloat(key, -1.0f);
        stored = static_cast<float>(static_cast<int>(f)) == f ? static_cast<int>(f) : INT_MIN;
      }
      std::optional<int> want;
      if (auto it = expected.find(key); it != expected.end()) want = it->second;
      const bool mayBeInFlight = inFlight.key == key && stored == inFlight.value;
      EXPECT_TRUE(stored == want || mayBeInFlight)
          << key << ": stored " << (stored ? std::to_string(*stored) : "nothing") << ", acknowledged "
          << (want ? std::to_string(*want) : "nothing");
      if (stored) known[key] = *stored;
    }
    r.prefs.reset();
    EXPECT_TRUE(errors.empty());
    if (testing::Test::HasFailure()) break;
  }
}

}  // namespace prefs_crash_test
