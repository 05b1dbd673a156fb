// The browser's store, on a stand-in for localStorage that can stop at any
// change the way a closed tab stops, fill up, or be shared by two tabs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/WebPrefs.h"
#include "tests/PrefsTools.h"

namespace prefs_web_test {

using prefs_tools::MapStorage;

const char* const kTracks[] = {"CapacityUpg", "MovementUpg", "RadiusUpg", "CatchingSpeedUpg", "RopeUpg"};

struct Progress {
  float currency;
  int levels[5];
  bool operator==(const Progress& o) const {
    for (int i = 0; i < 5; ++i)
      if (levels[i] != o.levels[i]) return false;
    return currency == o.currency;
  }
};

Progress ReadProgress(engine::Prefs& p) {
  Progress out{p.GetFloat("Currency", -1), {}};
  for (int i = 0; i < 5; ++i) out.levels[i] = p.GetInt(kTracks[i], -1);
  return out;
}

// A purchase as the game saves it: the balance, then all five levels.
void Purchase(engine::Prefs& p, const Progress& after) {
  engine::PrefsBatch step(p);
  p.SetFloat("Currency", after.currency);
  for (int i = 0; i < 5; ++i) p.SetInt(kTracks[i], after.levels[i]);
}

// The tab is closed at each change it makes to the storage in turn: the next
// tab must find the purchase whole or not at all, never the money gone with
// the level unchanged.
TEST(WebPrefs, ATabClosedAtAnyChangeLeavesAPurchaseWholeOrUndone) {
  const Progress before{1000, {1, 1, 1, 1, 1}}, after{980, {2, 1, 1, 1, 1}};
  MapStorage saved;
  {
    auto p = engine::OpenStringStoragePrefs(saved, "soulrope", 1);
    Purchase(*p, before);
  }
  int sawBefore = 0, sawAfter = 0;
  bool completed = false;
  for (long n = 0; n < 100 && !completed; ++n) {
    SCOPED_TRACE("closed at change " + std::to_string(n));
    MapStorage tab = saved;
    tab.changes = 0;
    tab.changesLeft = n;
    {
      // What a closed tab goes on to say is never heard.
      auto p = engine::OpenStringStoragePrefs(tab, "soulrope", 2, [](const std::string&) {});
      Purchase(*p, after);
    }
    completed = tab.changes <= n;  // it never got to its n-th change
    MapStorage next;
    next.items = tab.items;
    std::vector<std::string> errors;
    auto reopened =
        engine::OpenStringStoragePrefs(next, "soulrope", 3, [&](const std::string& e) { errors.push_back(e); });
    const Progress found = ReadProgress(*reopened);
    EXPECT_TRUE(errors.empty());
    if (found == before) {
      ++sawBefore;
    } else if (found == after) {
      ++sawAfter;
    } else {
      ADD_FAILURE() << "half a purchase: currency " << found.currency << ", capacity level " << found.levels[0];
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(sawBefore, 0);
  EXPECT_GT(sawAfter, 1) << "no close fell between the journal and the end of the purchase";
}

// A second tab takes the store over; the first must neither overwrite the
// second's progress nor go silent about it.
TEST(WebPrefs, AnOlderTabStopsSavingOnceANewerOneOpens) {
  MapStorage storage;
  std::vector<std::string> errorsA, errorsB;
  auto a = engine::OpenStringStoragePrefs(storage, "soulrope", 1, [&](const std::string& e) { errorsA.push_back(e); });
  a->SetFloat("Currency", 100);
  auto b = engine::OpenStringStoragePrefs(storage, "soulrope", 2, [&](const std::string& e) { errorsB.push_back(e); });
  EXPECT_EQ(b->GetFloat("Currency"), 100.0f);
  a->SetFloat("Currency", 200);
  ASSERT_EQ(errorsA.size(), 1u);
  EXPECT_NE(errorsA[0].find("another tab of the game has taken over"), std::string::npos) << errorsA[0];
  EXPECT_EQ(a->GetFloat("Currency"), 200.0f) << "the older tab plays on with its own progress";
  b->SetFloat("Currency", 300);
  a->SetFloat("Currency", 400);
  EXPECT_EQ(errorsA.size(), 1u) << "said once";
  EXPECT_TRUE(errorsB.empty());
  a.reset();
  b.reset();
  MapStorage next;
  next.items = storage.items;
  EXPECT_EQ(engine::OpenStringStoragePrefs(next, "soulrope", 3)->GetFloat("Currency"), 300.0f);
}

// A full storage refuses a purchase: nothing of it is written, it is said
// once, the game reads its own values, and it all goes in once there is room.
TEST(WebPrefs, AFullStorageKeepsTheStepInMemoryAndSavesItWholeLater) {
  MapStorage storage;
  std::vector<std::string> errors;
  auto p = engine::OpenStringStoragePrefs(storage, "soulrope", 1, [&](const std::string& e) { errors.push_back(e); });
  Purchase(*p, {1000, {1, 1, 1, 1, 1}});
  const auto saved = storage.items;
  storage.full = true;
  Purchase(*p, {980, {2, 1, 1, 1, 1}});
  p->SetInt("CharLevel", 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("storage full"), std::string::npos) << errors[0];
  EXPECT_TRUE(storage.items == saved) << "part of a refused step was written";
  EXPECT_TRUE(ReadProgress(*p) == (Progress{980, {2, 1, 1, 1, 1}}));
  storage.full = false;
  p->SetFloat("Experience", 10);
  p.reset();
  MapStorage next;
  next.items = storage.items;
  auto reopened = engine::OpenStringStoragePrefs(next, "soulrope", 2);
  EXPECT_TRUE(ReadProgress(*reopened) == (Progress{980, {2, 1, 1, 1, 1}}));
  EXPECT_EQ(reopened->GetInt("CharLevel"), 1);
  EXPECT_EQ(errors.size(), 1u);
}

// What the page's storage may hold: values in the shapes this game writes,
// and anything else, which reads as missing rather than as a wrong number.
TEST(WebPrefs, StoredTextsAreReadStrictly) {
  struct Case {
    const char* text;
    bool isInt;
    double expected;  // what Get gives with a default of -7
  };
  const Case cases[] = {
      {"i:3", true, 3},          {"i:-2147483648", true, -2147483648.0}, {"f:414ccccd", false, 12.8f},
      {"f:00000000", false, 0},  {"i:2147483648", true, -7},             {"i: 5", true, -7},
      {"i:5x", true, -7},        {"i:0x10", true, -7},                   {"i:", true, -7},
      {"f:414CCCCD", false, -7}, {"f:414ccc", false, -7},                {"f:12.8", false, -7},
      {"3", true, -7},           {"f:414ccccd", true, -7},               {"i:3", false, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MapStorage storage;
    storage.items["soulrope:k"] = c.text;
    auto p = engine::OpenStringStoragePrefs(storage, "soulrope", 1);
    EXPECT_TRUE(p->HasKey("k"));
    if (c.isInt) {
      EXPECT_EQ(p->GetInt("k", -7), static_cast<int>(c.expected));
    } else {
      EXPECT_EQ(p->GetFloat("k", -7), static_cast<float>(c.expected));
    }
  }
}

// An unfinished save is finished at the next start; a damaged one is named
// and dropped, and the values already in place stay.
TEST(WebPrefs, TheJournalOfAnUnfinishedSaveIsFinishedOrDropped) {
  struct Case {
    const char* name;
    std::string journal;
    float currency;  // read after opening
    size_t errors;
  };
  const Case cases[] = {
      {"whole", "8:Currency10:f:44750000" "11:CapacityUpg3:i:2", 980, 0},
      {"cut short", "8:Currency10:f:44750000" "11:CapacityUpg3:i", 1000, 1},
      {"not a journal", "garbage", 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapStorage storage;
    storage.items["soulrope:Currency"] = "f:447a0000";  // 1000
    storage.items["soulrope:CapacityUpg"] = "i:1";
    storage.items["soulrope#journal"] = c.journal;
    std::vector<std::string> errors;
    auto p = engine::OpenStringStoragePrefs(storage, "soulrope", 1, [&](const std::string& e) { errors.push_back(e); });
    EXPECT_EQ(p->GetFloat("Currency"), c.currency);
    EXPECT_EQ(p->GetInt("CapacityUpg"), c.currency == 980 ? 2 : 1);
    EXPECT_EQ(storage.items.count("soulrope#journal"), 0u);
    EXPECT_EQ(errors.size(), c.errors);
    for (const std::string& e : errors) EXPECT_NE(e.find("damaged"), std::string::npos) << e;
  }
}

}  // namespace prefs_web_test
