// Runs routines: keeps their frames, their waits and their owners.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Routine.h"
#include "engine/Time.h"

namespace engine {

class Component;

class Scheduler {
 public:
  explicit Scheduler(const Time& time) : time_(time) {}
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs the routine's first step before returning.
  RoutineHandle Start(Routine routine, Component* owner);
  // Work done once per physics step, as a plain call: `task(context)` runs
  // once before this returns, then in every step exactly where a routine that
  // waited for the step at that moment would resume, for as long as it
  // asks for it again. Its handle stops it as a routine's does. It costs no
  // routine frame and no resume, which matters for work every human does.
  // A task that knows its next calls would do nothing asks to sleep: it keeps
  // its place and is passed over, uncalled, until WakeStep (a wake during
  // its own call does not count).
  enum class StepNext : uint8_t { kEnd, kAgain, kSleep };
  using StepTask = StepNext (*)(void* context);
  RoutineHandle StartEachStep(StepTask task, void* context, Component* owner);
  // Calls a sleeping step task again from its next turn, in this step if that
  // is still to come; nothing for a task awake, ended or not a task.
  void WakeStep(RoutineHandle handle) {
    if (handle.slot < slots_.size() && Current(handle.slot, handle.generation)) slots_[handle.slot].asleep = false;
  }
  // Ends a routine; a routine stopped while it runs ends at its next wait.
  void Stop(RoutineHandle handle);
  void StopAll(Component* owner);
  bool IsRunning(RoutineHandle handle) const;

  // Resumes the routines that waited for this physics step.
  void ResumeFixedStep();
  // Resumes the routines that waited for this frame, then those whose seconds are up.
  void ResumeFrame();

  size_t LiveCount() const { return live_; }
  void DestroyAll();

  // Called by the wait objects, with the slot's generation as the routine knows it.
  void WaitFixed(uint32_t slot, uint32_t generation, void* frame) {
    fixedWaiters_.push_back({slot, generation, frame, nullptr});
  }
  void WaitFrame(uint32_t slot, uint32_t generation) {
    frameWaiters_.push_back({slot, generation, time_.currentFrame()});
  }
  void WaitSeconds(uint32_t slot, uint32_t generation, float seconds, void* frame);

 private:
  // What a resume reads, four to a cache line; who owns the routine lies apart.
  struct Slot {
    Routine::Handle handle;  // none for a step task
    uint32_t generation = 0;
    bool inUse = false;
    bool running = false;
    bool stopRequested = false;
    bool asleep = false;  // a step task passed over until woken
  };
  struct Ownership {
    Component* owner = nullptr;
    int32_t prevOwned = -1;
    int32_t nextOwned = -1;
  };
  // A physics step's wait keeps the frame, to be asked for ahead of its turn;
  // a step task keeps its function, and its context in place of the frame.
  struct FixedWaiter {
    uint32_t slot;
    uint32_t generation;
    void* frame;
    StepTask task;
  };
  struct Waiter {
    uint32_t slot;
    uint32_t generation;
    int64_t frame;  // frame in which the wait began
  };
  struct Timed {
    uint32_t slot;
    uint32_t generation;
    int64_t frame;  // frame in which the wait began
  };
  // Waits that end at the same moment, in the order they began: a list of
  // nodes from one pool. Routines that wait alike from the same frame (every
  // human's tick) share one.
  static constexpr uint32_t kNone = UINT32_MAX;
  struct WaitNode {
    Timed wait;
    uint32_t next;
    void* frame;  // for the look-ahead alone
  };
  struct Bucket {
    double wakeTime = 0.0;
    uint32_t head = kNone, tail = kNone;
  };
  std::vector<WaitNode> nodes_;
  uint32_t freeNodes_ = kNone;
  uint32_t BucketFor(double wakeTime);
  void DropBucket(uint32_t b);

  uint32_t NewSlot(Routine::Handle h, Component* owner);
  void Resume(uint32_t slot);
  void RunStep(const FixedWaiter& w);
  void Free(uint32_t slot);
  bool Current(uint32_t slot, uint32_t generation) const {
    return slots_[slot].inUse && slots_[slot].generation == generation;
  }

  const Time& time_;
  std::vector<Slot> slots_;
  std::vector<Ownership> owners_;  // by slot
  std::vector<uint32_t> freeSlots_;
  std::vector<FixedWaiter> fixedWaiters_, fixedRunning_;
  std::vector<Waiter> frameWaiters_, frameRunning_;
  std::vector<Bucket> buckets_;
  std::vector<uint32_t> freeBuckets_;
  std::vector<uint32_t> timed_;  // buckets, a min-heap on their wake time
  std::vector<uint32_t> timedDeferred_;
  // Wake time (its bits) to bucket: open addressing, a table that only grows.
  struct TimeSlot {
    uint64_t key = 0;
    uint32_t bucket = UINT32_MAX;  // UINT32_MAX: free
  };
  std::vector<TimeSlot> bucketIndex_;
  size_t bucketCount_ = 0;
  // The bucket the last wait went to, while it is still there (kNone: none).
  uint32_t lastBucket_ = kNone;
  uint64_t lastKey_ = 0;
  size_t live_ = 0;
};

inline void WaitFixedStep::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitFixed(h.promise().slot, h.promise().generation, h.address());
}
inline void WaitFrame::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitFrame(h.promise().slot, h.promise().generation);
}
inline void WaitSeconds::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitSeconds(h.promise().slot, h.promise().generation, seconds, h.address());
}

}  // namespace engine
