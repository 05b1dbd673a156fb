// A body moved by the physics simulation.
#pragma once

#include <cstdint>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Physics.h"

class b2Body;
class b2BroadPhase;

namespace engine {

// Box2D's angle for a rotation: Box2D turns counter-clockwise seen from above
// with z as its y axis, the opposite sense of a positive turn about our up axis.
float BodyAngle(const Quat& rotation);

class Rigidbody : public Component {
  SR_COMPONENT(Rigidbody)

 public:
  float mass = 1.0f;
  float drag = 0.0f;
  // Read and written by game code; applied at the next physics step. Each
  // setter tells the physics, so that a body at rest need not be looked at
  // for a change until one comes.
  bool isKinematic() const { return isKinematic_; }
  void SetKinematic(bool on) {
    isKinematic_ = on;
    Changed();
  }
  bool freezeRotation() const { return freezeRotation_; }
  void SetFreezeRotation(bool on) {
    freezeRotation_ = on;
    Changed();
  }
  Vec3 velocity() const { return velocity_; }
  void SetVelocity(Vec3 v) {
    velocity_ = v;
    Changed();
  }
  // Degrees per second; only y turns a body on the ground plane.
  Vec3 angularVelocity() const { return angularVelocity_; }
  void SetAngularVelocity(Vec3 v) {
    angularVelocity_ = v;
    Changed();
  }

  void Fields(FieldVisitor& v) override;
  std::string Validate() const override;

  // Moves the body to `target` during the next physics step; walls and other
  // bodies on the way stop it.
  void MovePosition(Vec3 target);
  Vec3 position() const;

  b2Body* body() const { return body_; }
  // Used by Physics around each step.
  // Given the body's record and its flags in Physics' walk.
  void BeforeStep(float dt, Physics::BodySync& s, uint8_t& flags, const b2BroadPhase& broadPhase);
  void AfterStep(Physics::BodySync& s);
  void EnsureBody();

  // A body that stands still, touching nothing, with nothing asking it to move,
  // is left asleep in Box2D: stepping it would change nothing. Whatever changes
  // it (a move, a push, a teleport, its fixtures, its activity) wakes it first.
  bool resting() const { return resting_; }
  void Wake();
  // Box2D woke it in the middle of a step (something began to touch it).
  void WokenBySimulation();
  // Its colliders' fixtures came or went.
  void FixturesChanged();
  // Whether the last BeforeStep would have turned the body, had it not been
  // blind to its angle (see AngleBlind below): Box2D looks for new contacts
  // before a step in which a body was placed, and that has to stay as it was.
  bool WouldHaveTurned() const;

 protected:
  void OnEngineCreate() override;
  void OnEngineActiveChanged(bool active) override;
  void OnEngineDestroy() override;

 private:
  // The fields a walking body's step reads and writes come first, next to the
  // public ones, so that they share as few cache lines as they can; what the
  // walks need besides is in Physics' record of the body.
  // Whether body_ is enabled in Box2D (only this switches it): a resting body
  // is passed over without a look at Box2D's.
  bool isKinematic_ = false;
  bool freezeRotation_ = true;
  Vec3 velocity_{};
  Vec3 angularVelocity_{};
  bool bodyEnabled_ = false;
  bool movedThisStep_ = false;
  bool appliedKinematic_ = false;
  // While resting, Physics keeps how long Box2D would by now have counted the
  // body as still, so that it decides on sleep just as it would have had the
  // body been stepped.
  bool resting_ = false;
  bool seenRotationKnown_ = false;
  bool fixturesKnown_ = false;
  bool fixturesRound_ = false;  // every fixture a circle on the body's centre
  bool wasBlind_ = false;
  float preStepAngle_ = 0.0f;
  float damping_ = 0.0f;  // what Box2D was given as the body's linear damping
  // A body blind to its angle with a single fixture in the tree: its proxy,
  // its radius, and what the tree keeps as that proxy's data.
  int32_t onlyProxy_ = -1;
  float onlyRadius_ = 0.0f;
  const void* onlyProxyData_ = nullptr;
  // The rotation the body's angle was last placed from (while blind: would
  // have been), and the one before it, for WouldHaveTurned.
  Quat placedRotation_{};
  b2Body* body_ = nullptr;
  float syncedAngle_ = 0.0f;
  float seenAngle_ = 0.0f;
  // The rotation the angle above was worked out from.
  Quat seenRotation_{};
  Quat placedBefore_{};  // differs from placedRotation_: the record's kTurned
  Physics* physics_ = nullptr;  // set with body_
  int32_t physicsIndex_ = -1;   // in Physics' list of bodies
  // A move asked for before the body was made.
  bool pendingMove_ = false;
  float pendingMoveX_ = 0.0f, pendingMoveZ_ = 0.0f;
  friend class Physics;
  // Something a step reads changed: the next step looks at the body.
  void Changed() {
    if (physics_) physics_->MarkBody(physicsIndex_);
  }
  // Tells Physics' record of the body what it needs to know of it.
  void MirrorState();
  // A body that cannot turn, all of whose fixtures are circles on its centre,
  // is the same body at any angle: its angle is neither worked out nor placed
  // while it moves. syncedAngle_ then holds the transform's angle as of its
  // last rest, which is what waking it is judged by.
  bool AngleBlind(Physics::BodySync& s);
  // Whether placing the body where it is, blind to its angle, would change
  // Box2D's tree of boxes.
  bool PlacingMoves(b2Body* body, const b2BroadPhase& broadPhase) const;
};

}  // namespace engine
