// Runs routines: keeps their frames, their waits and their owners.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Routine.h"

namespace engine {

class Component;
class Time;

class Scheduler {
 public:
  explicit Scheduler(const Time& time) : time_(time) {}
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs the routine's first step before returning.
  RoutineHandle Start(Routine routine, Component* owner);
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

  // Called by the wait objects.
  void WaitFixed(uint32_t slot);
  void WaitFrame(uint32_t slot);
  void WaitSeconds(uint32_t slot, float seconds);

 private:
  struct Slot {
    Routine::Handle handle;
    Component* owner = nullptr;
    uint32_t generation = 0;
    int32_t prevOwned = -1;
    int32_t nextOwned = -1;
    bool inUse = false;
    bool running = false;
    bool stopRequested = false;
  };
  struct Waiter {
    uint32_t slot;
    uint32_t generation;
    int64_t frame;  // frame in which the wait began
  };
  struct Timed {
    double wakeTime;
    uint64_t sequence;
    uint32_t slot;
    uint32_t generation;
    int64_t frame;
  };

  void Resume(uint32_t slot);
  void Free(uint32_t slot);
  bool Current(const Waiter& w) const {
    return slots_[w.slot].inUse && slots_[w.slot].generation == w.generation;
  }

  const Time& time_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  std::vector<Waiter> fixedWaiters_, fixedRunning_;
  std::vector<Waiter> frameWaiters_, frameRunning_;
  std::vector<Timed> timed_;  // min-heap on (wakeTime, sequence)
  std::vector<Timed> timedDeferred_;
  uint64_t nextSequence_ = 0;
  size_t live_ = 0;
};

}  // namespace engine
