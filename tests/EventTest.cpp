// Events: subscription order, arguments, subscribers added while raising, and
// subscribers whose owner is gone.
#include "engine/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestScene.h"

namespace event_test {

using Trace = std::vector<std::string>;

class EventListener : public engine::Component {
  SR_COMPONENT(EventListener)

 public:
  std::string tag;
  Trace* trace = nullptr;
  void Hear(int v) { trace->push_back(tag + " " + std::to_string(v)); }
};

TEST(Events, SubscribersRunInOrderWithTheArguments) {
  Trace trace;
  engine::Event<int, std::string> e;
  e.Raise(1, "nobody listens");  // nothing to call; must not fail
  EXPECT_EQ(e.SubscriberCount(), 0u);

  engine::Object owner;
  e.Subscribe([&](int n, std::string s) { trace.push_back("a " + std::to_string(n) + s); });
  e.Subscribe(&owner, [&](int n, std::string s) { trace.push_back("b " + std::to_string(n) + s); });
  e.Subscribe([&](int n, std::string s) { trace.push_back("c " + std::to_string(n) + s); });
  e.Raise(7, "x");
  e.Raise(8, "y");
  EXPECT_EQ(trace, (Trace{"a 7x", "b 7x", "c 7x", "a 8y", "b 8y", "c 8y"}));
}

TEST(Events, SubscriberAddedWhileRaisingRunsFromTheNextRaise) {
  struct State {
    Trace trace;
    engine::Event<> e;
    bool raisedAgain = false, added = false;
  } st;
  // One pointer per closure keeps each stored inside its std::function, so a
  // subscriber list that moved while they run shows up under the sanitizer.
  // Both go on after the call that could move it.
  st.e.Subscribe([s = &st] {
    s->trace.push_back("A");
    if (s->raisedAgain) return;
    s->raisedAgain = true;
    s->e.Raise();  // nested: the addition below happens two levels deep
    s->trace.push_back("A after nested");
  });
  st.e.Subscribe([s = &st] {
    s->trace.push_back("B");
    if (s->added) return;
    s->added = true;
    s->e.Subscribe([s] { s->trace.push_back("C"); });
    s->trace.push_back("B added C");
  });
  st.e.Raise();
  EXPECT_EQ(st.trace, (Trace{"A", "A", "B", "B added C", "A after nested", "B"}));
  st.trace.clear();
  st.e.Raise();
  EXPECT_EQ(st.trace, (Trace{"A", "B", "C"}));
  EXPECT_EQ(st.e.SubscriberCount(), 3u);
}

TEST(Events, SubscriberOfADestroyedComponentIsSkipped) {
  test::TestScene ts;
  Trace trace;
  auto listener = [&](const char* name) {
    auto* c = ts.scene->CreateObject(name)->AddComponent<EventListener>();
    c->tag = name;
    c->trace = &trace;
    return c;
  };
  EventListener* keep = listener("keep");
  EventListener* gone = listener("gone");

  engine::Event<int> e;
  e.Subscribe(gone, &EventListener::Hear);
  e.Subscribe(gone, [&](int v) { trace.push_back("gone's fn " + std::to_string(v)); });
  e.Subscribe(keep, &EventListener::Hear);
  e.Subscribe(nullptr, [&](int v) { trace.push_back("no owner " + std::to_string(v)); });

  ts.scene->Destroy(gone->gameObject());
  e.Raise(1);  // asked for, not yet done: still listening
  ts.Steps(1);
  e.Raise(2);
  EXPECT_EQ(trace, (Trace{"gone 1", "gone's fn 1", "keep 1", "no owner 1", "keep 2", "no owner 2"}));
}

}  // namespace event_test
