// The few members Box2D keeps private that the engine must read or set to do
// exactly what Box2D itself would have done (a resting body's still time, the
// boxes a placement would move, whether the next step pairs moved boxes first).
// The language lets an explicit instantiation name a private member: that gives
// a pointer to it. Tied to Debian's Box2D 2.4: a renamed member fails the build.
#pragma once

#include <box2d/box2d.h>

namespace engine::box2d_private {

// In an unnamed namespace: each file that includes this has its own
// instantiations and accessors, so none is defined twice in the program.
namespace {

template <class Tag, typename Tag::Type Member>
struct Expose {
  friend typename Tag::Type Get(Tag) { return Member; }
};

struct SleepTimeTag {
  using Type = float b2Body::*;
  friend Type Get(SleepTimeTag);
};
template struct Expose<SleepTimeTag, &b2Body::m_sleepTime>;

struct ProxiesTag {
  using Type = b2FixtureProxy* b2Fixture::*;
  friend Type Get(ProxiesTag);
};
template struct Expose<ProxiesTag, &b2Fixture::m_proxies>;

struct ProxyCountTag {
  using Type = int32 b2Fixture::*;
  friend Type Get(ProxyCountTag);
};
template struct Expose<ProxyCountTag, &b2Fixture::m_proxyCount>;

struct NewContactsTag {
  using Type = bool b2World::*;
  friend Type Get(NewContactsTag);
};
template struct Expose<NewContactsTag, &b2World::m_newContacts>;

struct MoveCountTag {
  using Type = int32 b2BroadPhase::*;
  friend Type Get(MoveCountTag);
};
template struct Expose<MoveCountTag, &b2BroadPhase::m_moveCount>;

inline float& SleepTime(b2Body* b) { return b->*Get(SleepTimeTag{}); }
inline const b2FixtureProxy* Proxies(const b2Fixture* f) { return f->*Get(ProxiesTag{}); }
inline int32 ProxyCount(const b2Fixture* f) { return f->*Get(ProxyCountTag{}); }
inline bool& NewContacts(b2World& w) { return w.*Get(NewContactsTag{}); }
inline int32 MoveCount(const b2BroadPhase& bp) { return bp.*Get(MoveCountTag{}); }

}  // namespace

}  // namespace engine::box2d_private
