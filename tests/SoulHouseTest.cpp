// The soul house: delivery on every entry of the reaper, the soul effect, and
// what other colliders and ropes still running do there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/ComponentRegistry.h"
#include "engine/ParticleEffect.h"
#include "engine/Prefs.h"
#include "tests/CatchScene.h"
#include "tests/CaseName.h"

namespace soul_house_test {

using test::operator<<;

using catchtest::CatchScene;
using catchtest::json;
using engine::Vec3;

const Vec3 kHouse{10, 0, 0};  // a 4 x 4 trigger around it

// Counts what enters the house, to know a contact really happened.
class HouseEntryProbe : public engine::Component {
  SR_COMPONENT(HouseEntryProbe)

 public:
  int enters = 0;
  void OnTriggerEnter(engine::Collider&) override { ++enters; }
};

class HouseScene : public CatchScene {
 public:
  HouseScene() {
    engine::ComponentRegistry::Global().Register<HouseEntryProbe>();
    doc["objects"].push_back(json::parse(R"({"name": "SoulHouse", "position": [10, 0, 0],
        "components": [{"type": "Collider", "shape": "box", "size": [4, 1, 4], "isTrigger": true},
                       {"type": "Base", "soulParticle": "./SoulFx"}, {"type": "HouseEntryProbe"}],
        "children": [{"name": "SoulFx", "position": [0, 2, 0], "components": [{"type": "ParticleEffect"}]}]})"));
  }
  bool Build() {
    if (!CatchScene::Build()) return false;
    currency->OnCurrencyChangedEvent.Subscribe([this] { rec.Add("currency"); });
    return true;
  }
  int SoulEffects() { return Get<engine::ParticleEffect>("SoulHouse/SoulFx")->playCount(); }
};

struct DeliveryCase {
  const char* name;
  float souls;
  float load;
  int effects;
};

class Delivery : public ::testing::TestWithParam<DeliveryCase> {};

// Souls become currency one for one, load and souls drop to 0 before
// onDeliverEvent; with nothing carried the effect stays off but the currency
// event, the store write and onDeliverEvent still happen.
const DeliveryCase kDeliveries[] = {{"WithSouls", 3, 2, 1}, {"Empty", 0, 0, 0}};

TEST_P(Delivery, OnEntry) {
  const DeliveryCase& c = GetParam();
  HouseScene s;
  s.prefs.SetFloat("Currency", 10);
  ASSERT_TRUE(s.Build());
  s.Steps(2);
  s.death->soulCounter = c.souls;
  s.death->currentCapacity = c.load;
  s.prefs.SetFloat("Currency", 999);  // only a write of the balance clears this
  float loadSeen = -1, soulsSeen = -1, currencySeen = -1;
  s.death->onDeliverEvent.Subscribe([&] {
    loadSeen = s.death->GetCapacity();
    soulsSeen = s.death->GetSoul();
    currencySeen = s.currency->GetCurrency();
  });
  s.rec.entries.clear();

  s.Find("Reaper")->transform().SetPosition(kHouse);
  s.Steps(3);
  EXPECT_EQ(s.SoulEffects(), c.effects);
  EXPECT_THAT(s.rec.Names(), ::testing::ElementsAre("currency", "delivered"));
  EXPECT_EQ(s.currency->GetCurrency(), 10 + c.souls);
  EXPECT_EQ(s.prefs.GetFloat("Currency"), 10 + c.souls);
  EXPECT_EQ(s.death->GetSoul(), 0.0f);
  EXPECT_EQ(s.death->GetCapacity(), 0.0f);
  EXPECT_EQ(loadSeen, 0.0f);
  EXPECT_EQ(soulsSeen, 0.0f);
  EXPECT_EQ(currencySeen, 10 + c.souls);
}

INSTANTIATE_TEST_SUITE_P(Table, Delivery, ::testing::ValuesIn(kDeliveries),
                         [](const auto& info) { return std::string(info.param.name); });

// A human (no Death on its object) entering the house changes nothing.
TEST(SoulHouse, OtherCollidersChangeNothing) {
  HouseScene s;
  s.prefs.SetFloat("Currency", 4);
  s.AddHuman("H", {-20, 0, 0}, {{"catchTimer", 100}});
  ASSERT_TRUE(s.Build());
  s.Steps(2);
  s.death->soulCounter = 2;
  s.death->currentCapacity = 2;
  s.rec.entries.clear();
  s.Place("H", kHouse);
  s.Steps(3);
  s.Place("H", {-20, 0, 0});
  s.Steps(3);
  EXPECT_EQ(s.Get<HouseEntryProbe>("SoulHouse")->enters, 1);
  EXPECT_EQ(s.SoulEffects(), 0);
  EXPECT_TRUE(s.rec.entries.empty());
  EXPECT_EQ(s.currency->GetCurrency(), 4.0f);
  EXPECT_EQ(s.prefs.GetFloat("Currency"), 4.0f);
  EXPECT_EQ(s.death->GetSoul(), 2.0f);
  EXPECT_EQ(s.death->GetCapacity(), 2.0f);
}

// A rope that completes while the reaper stands in the house adds to a load
// that stays carried until the next entry.
TEST(SoulHouse, CatchInsideWaitsForTheNextEntry) {
  HouseScene s;
  s.AddHuman("H", {10, 0, 2.6f}, {{"catchTimer", 0.2}});  // outside the house, in reach from its middle
  ASSERT_TRUE(s.Build());
  s.Steps(2);
  s.Find("Reaper")->transform().SetPosition(kHouse);
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("H")->isCatched; }, 60));
  EXPECT_EQ(s.rec.Count("delivered"), 1);
  EXPECT_LT(s.rec.First("delivered"), s.rec.First("reaper.caught"));
  s.Steps(10);
  EXPECT_EQ(s.death->GetSoul(), 1.0f);
  EXPECT_EQ(s.death->GetCapacity(), 1.0f);
  EXPECT_EQ(s.currency->GetCurrency(), 0.0f);

  s.Find("Reaper")->transform().SetPosition({0, 0, 0});
  s.Steps(3);
  s.Find("Reaper")->transform().SetPosition(kHouse);
  s.Steps(3);
  EXPECT_EQ(s.rec.Count("delivered"), 2);
  EXPECT_EQ(s.currency->GetCurrency(), 1.0f);
  EXPECT_EQ(s.death->GetSoul(), 0.0f);
  EXPECT_EQ(s.death->GetCapacity(), 0.0f);
  EXPECT_EQ(s.SoulEffects(), 1);
}

}  // namespace soul_house_test
