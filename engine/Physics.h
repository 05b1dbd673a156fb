// Physics on the ground plane, on Box2D: world x and z are Box2D's x and y;
// heights stay with the transforms. Bodies and colliders register themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Layers.h"
#include "engine/Math.h"
#include "engine/Transform.h"

class b2Body;
class b2Fixture;
class b2RayCastCallback;
class b2Shape;
class b2World;
struct b2Vec2;

namespace engine {

class Collider;
class Rigidbody;

struct RaycastHit {
  Collider* collider = nullptr;
  Vec3 point{};
  Vec3 normal{};
  float distance = 0.0f;
};

class Physics {
 public:
  Physics();
  ~Physics();
  Physics(const Physics&) = delete;
  Physics& operator=(const Physics&) = delete;

  LayerTable& layers() { return layers_; }
  int NameToLayer(std::string_view name) const { return layers_.NameToLayer(name); }
  LayerMask GetMask(std::initializer_list<const char*> names) const;

  // Enabled colliders on `mask` layers whose footprint overlaps the circle of
  // `radius` around `center` on the ground plane (exact shapes, not just their
  // boxes). Appends to `out`; each collider appears once.
  void OverlapSphere(Vec3 center, float radius, LayerMask mask, std::vector<Collider*>& out);
  // Nearest enabled collider on `mask` layers along the ray on the ground plane.
  bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask, RaycastHit* hit);

  // One simulation step: transforms to bodies, simulate, bodies to transforms.
  void Step(float dt);
  // Trigger and collision notifications gathered by the last step.
  void DeliverContacts();

  size_t BodyCount() const;

  // Something that follows the world (a benchmark's copy of it) is called just
  // before each of Box2D's steps, once the bodies hold what the game asked of them.
  using StepWatcher = void (*)(void* watcher, float dt);
  void SetStepWatcher(StepWatcher call, void* watcher) {
    stepWatcher_ = call;
    watcher_ = watcher;
  }

  // Used by Rigidbody and Collider.
  b2World& world() { return *world_; }
  void Register(Rigidbody* rb);
  void Unregister(Rigidbody* rb);
  void Register(Collider* c);
  void Unregister(Collider* c);
  // Box2D reports contact ends while bodies and shapes are removed; those are
  // not game events.
  void BeginQuietChange() { ++quiet_; }
  void EndQuietChange() { --quiet_; }
  void Forget(Collider* c);
  // A collider's fixtures came or went, or a static one moved or was switched
  // on or off: ray casts that can only meet static colliders keep a grid of
  // those alone, which this marks for rebuilding.
  void FixturesAdded(const Collider& c);
  void FixturesRemoved(const Collider& c);
  void StaticWorldChanged() {
    WallsChanging();
    staticGridStale_ = true;
  }

  // Rays on `mask` cast now get the same answer until the next WallsChanging:
  // they can meet only the static grid, and it is up to date (what changes
  // after is seen only once it is rebuilt, and a rebuild follows a telling).
  bool RaysKeep(LayerMask mask) const { return (mask.bits & movingLayers_) == 0 && !staticGridStale_; }
  // Something that casts such rays only when their answers are wanted is told
  // once, just before the walls they would meet can change, to cast them
  // then. `*place` is its place in the list while it waits, -1 otherwise.
  using WallsWaiter = void (*)(void* waiter);
  void AwaitWallsChange(WallsWaiter call, void* waiter, int32_t* place);
  void StopAwaitingWalls(int32_t* place);
  size_t WallsWaiting() const { return wallsWaits_.size(); }
  // Tells every waiter, each once: the static colliders (a fixture, a
  // placement, an enabled flag) or the layers that have moving colliders are
  // about to change.
  void WallsChanging() {
    if (!wallsWaits_.empty()) TellWallsWaiters();
  }

 private:
  class Listener;
  enum class ContactKind { TriggerEnter, TriggerExit, CollisionEnter };
  struct ContactEvent {
    ContactKind kind;
    Collider* a;  // the trigger, for trigger events
    Collider* b;
  };

  void OnContact(Collider* a, Collider* b, bool begin, bool trigger);
  void RebuildStaticGrid();
  void TellWallsWaiters();
  struct WallsWait {
    WallsWaiter call;
    void* waiter;
    int32_t* place;
  };
  std::vector<WallsWait> wallsWaits_;

  LayerTable layers_;
  std::unique_ptr<b2World> world_;
  std::unique_ptr<Listener> listener_;
  // What the walks before and after Box2D's step need of each body, in the
  // order the bodies are stepped in, one cache line each: a walking body's
  // look reads this, its rigid body's few hot fields, its transform and
  // Box2D's body. A body that went leaves a gap (no rb).
 public:
  struct alignas(64) BodySync {
    Rigidbody* rb = nullptr;
    b2Body* body = nullptr;
    Transform* transform = nullptr;
    uint64_t seenStamp = 0;          // the transform's change stamp at the last look (0: none)
    float seenX = 0.0f, seenZ = 0.0f;  // its world position then
    float syncedX = 0.0f, syncedZ = 0.0f;  // where the body was placed, or went in a step
    float moveX = 0.0f, moveZ = 0.0f;  // the target of a move asked for (kMove)
    float preX = 0.0f, preY = 0.0f;    // the body's position as its step began
  };
  static_assert(sizeof(BodySync) == 64);
  // Per body, in a dense array of their own: the first thing the walks read.
  enum BodyFlag : uint8_t {
    kOn = 1,          // its b2Body is enabled
    kResting = 2,     // see Rigidbody::resting()
    kSettled = 4,     // its last look found it resting with nothing to change
    kTurned = 8,      // its last look placed it for a turn it is blind to
    kMarked = 64,     // its transform, a setter or a move asked of it changed it since
    kMove = 128,      // a move to the record's target waits for the next step
  };
  BodySync& SyncOf(int32_t index) { return syncs_[static_cast<size_t>(index)]; }
  uint8_t& FlagsOf(int32_t index) { return flags_[static_cast<size_t>(index)]; }
  // While a body rests: how long Box2D would by now have counted it as still.
  float& StillTimeOf(int32_t index) { return stillTimes_[static_cast<size_t>(index)]; }
  // Something about the body changed that its transform does not show.
  void MarkBody(int32_t index) {
    if (index >= 0) flags_[static_cast<size_t>(index)] |= kMarked;
  }
  // A move for the next step, kept where the walk before it looks.
  void MoveBody(int32_t index, float x, float z) {
    BodySync& s = syncs_[static_cast<size_t>(index)];
    s.moveX = x;
    s.moveZ = z;
    flags_[static_cast<size_t>(index)] |= kMarked | kMove;
  }
  // Whether a change to the body's own transform marks it.
  bool Watches(const Transform& t, const Rigidbody& rb) const;

 private:
  std::vector<BodySync> syncs_;
  static void FetchAhead(const BodySync* s);
  std::vector<uint8_t> flags_;
  std::vector<float> stillTimes_;
  size_t bodyHoles_ = 0;
  std::vector<Collider*> staticColliders_;
  StepWatcher stepWatcher_ = nullptr;
  void* watcher_ = nullptr;
  uint64_t seenStaticChanges_ = 0;  // Transform::staticChanges() at the last look at them
  std::vector<ContactEvent> events_;
  std::vector<ContactEvent> delivering_;  // the previous step's events, while they are told
  // How many fixture pairs of two colliders touch, by collider pair: open
  // addressing in a table that only grows, so a step allocates nothing.
  struct Touch {
    Collider* a = nullptr;  // the lower address; null: free slot
    Collider* b = nullptr;
    int count = 0;
  };
  Touch* FindTouch(Collider* a, Collider* b, bool insert);
  void EraseTouch(Touch* t);
  std::vector<Touch> touching_;
  size_t touchCount_ = 0;
  int quiet_ = 0;
  // The static colliders' fixtures on a grid, for ray casts that can meet
  // nothing else: each cell lists the fixtures whose boxes reach into it.
  // What a ray needs of a piece, kept together: its box widened by the grid's
  // margin (a ray that misses it cannot meet the shape), the shape and its
  // body's placement (static: a move marks the grid stale).
  struct StaticPiece {
    float x0, y0, x1, y1;
    const b2Shape* shape;
    b2Fixture* fixture;
    float px, py, c, s;  // the body's b2Transform
    int child;
    uint32_t seen;  // the last ray that tried it
  };
  bool RaycastStatic(b2Vec2 p1, b2Vec2 p2, b2RayCastCallback& callback);
  std::vector<StaticPiece> pieces_;
  std::vector<uint32_t> cellStart_;  // per cell, where its pieces begin in cellPieces_ (one more at the end)
  std::vector<uint32_t> cellPieces_;
  float gridX_ = 0.0f, gridY_ = 0.0f, cell_ = 1.0f;
  int gridW_ = 0, gridH_ = 0;
  uint32_t rayCount_ = 0;
  // The last ray cast on the grid from each slot of a small table, by its
  // origin, direction, length and mask: a human standing still sends the same
  // ray again and again, and until the grid is rebuilt it meets what it met
  // before.
  struct alignas(64) RayMemo {
    uint32_t ox = 0, oz = 0, dx = 0, dz = 0;  // the origin and direction on the ground, as bits
    uint32_t mask = 0;
    uint32_t maxDistance = 0;  // as bits
    uint32_t grid = 0;         // gridVersion_ when it was cast (0: never)
    Collider* collider = nullptr;  // what it met; null: nothing
    float px = 0.0f, py = 0.0f, nx = 0.0f, ny = 0.0f, best = 0.0f;
  };
  std::vector<RayMemo> rayMemos_;
  uint32_t gridVersion_ = 0;
  bool staticGridStale_ = true;
  // Per layer, the colliders with fixtures on bodies that move.
  int movingColliders_[32] = {};
  uint32_t movingLayers_ = 0;  // the layers whose count above is more than none
};

}  // namespace engine
