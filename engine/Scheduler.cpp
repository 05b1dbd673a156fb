#include "engine/Scheduler.h"

#include <algorithm>
#include <cassert>

#include "engine/Component.h"
#include "engine/Time.h"

namespace engine {

namespace {
// Frames by size in steps of 64 bytes up to 4 KB; bigger ones (none today) and
// the sanitizer builds, which must see every frame freed, use the heap.
constexpr std::size_t kFrameStep = 64;
constexpr std::size_t kFrameClasses = 64;
struct FreeFrame {
  FreeFrame* next;
};
FreeFrame* g_freeFrames[kFrameClasses] = {};
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepFrames = false;
#else
constexpr bool kKeepFrames = true;
#endif
}  // namespace

void* AllocateRoutineFrame(std::size_t size) {
  const std::size_t k = (size + kFrameStep - 1) / kFrameStep;
  if (!kKeepFrames || k >= kFrameClasses) return ::operator new(size);
  if (FreeFrame* f = g_freeFrames[k]) {
    g_freeFrames[k] = f->next;
    return f;
  }
  return ::operator new(k * kFrameStep);
}

void FreeRoutineFrame(void* frame, std::size_t size) {
  const std::size_t k = (size + kFrameStep - 1) / kFrameStep;
  if (!kKeepFrames || k >= kFrameClasses) {
    ::operator delete(frame);
    return;
  }
  auto* f = static_cast<FreeFrame*>(frame);
  f->next = g_freeFrames[k];
  g_freeFrames[k] = f;
}

namespace {
bool Later(const auto& a, const auto& b) {
  if (a.wakeTime != b.wakeTime) return a.wakeTime > b.wakeTime;
  return a.sequence > b.sequence;
}
}  // namespace

void WaitFixedStep::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitFixed(h.promise().slot);
}
void WaitFrame::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitFrame(h.promise().slot);
}
void WaitSeconds::await_suspend(Routine::Handle h) const {
  h.promise().scheduler->WaitSeconds(h.promise().slot, seconds);
}

Scheduler::~Scheduler() { DestroyAll(); }

void Scheduler::DestroyAll() {
  for (uint32_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].inUse) Free(i);
  fixedWaiters_.clear();
  frameWaiters_.clear();
  timed_.clear();
}

RoutineHandle Scheduler::Start(Routine routine, Component* owner) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  s.handle = h;
  s.owner = owner;
  s.inUse = true;
  s.running = false;
  s.stopRequested = false;
  s.prevOwned = -1;
  s.nextOwned = owner ? owner->firstRoutine_ : -1;
  if (owner) {
    if (owner->firstRoutine_ >= 0) slots_[owner->firstRoutine_].prevOwned = static_cast<int32_t>(slot);
    owner->firstRoutine_ = static_cast<int32_t>(slot);
  }
  h.promise().scheduler = this;
  h.promise().slot = slot;
  ++live_;
  RoutineHandle handle{slot, s.generation};
  Resume(slot);
  return handle;
}

void Scheduler::Resume(uint32_t slot) {
  Routine::Handle h = slots_[slot].handle;
  slots_[slot].running = true;
  h.resume();
  // The slot table may have grown while the routine ran.
  Slot& s = slots_[slot];
  s.running = false;
  if (h.done() || s.stopRequested) Free(slot);
}

void Scheduler::Free(uint32_t slot) {
  Slot& s = slots_[slot];
  assert(s.inUse);
  if (s.owner) {
    if (s.prevOwned >= 0)
      slots_[s.prevOwned].nextOwned = s.nextOwned;
    else
      s.owner->firstRoutine_ = s.nextOwned;
    if (s.nextOwned >= 0) slots_[s.nextOwned].prevOwned = s.prevOwned;
  }
  Routine::Handle h = s.handle;
  s.handle = {};
  s.owner = nullptr;
  s.inUse = false;
  s.prevOwned = s.nextOwned = -1;
  ++s.generation;  // queued waits for this slot are now stale
  freeSlots_.push_back(slot);
  --live_;
  h.destroy();
}

void Scheduler::Stop(RoutineHandle handle) {
  if (!IsRunning(handle)) return;
  Slot& s = slots_[handle.slot];
  if (s.running)
    s.stopRequested = true;
  else
    Free(handle.slot);
}

void Scheduler::StopAll(Component* owner) {
  int32_t i = owner->firstRoutine_;
  while (i >= 0) {
    int32_t next = slots_[i].nextOwned;
    if (slots_[i].running)
      slots_[i].stopRequested = true;
    else
      Free(static_cast<uint32_t>(i));
    i = next;
  }
}

bool Scheduler::IsRunning(RoutineHandle handle) const {
  if (!handle.IsSet() || handle.slot >= slots_.size()) return false;
  const Slot& s = slots_[handle.slot];
  return s.inUse && s.generation == handle.generation && !s.stopRequested;
}

void Scheduler::WaitFixed(uint32_t slot) {
  fixedWaiters_.push_back({slot, slots_[slot].generation, time_.currentFrame()});
}

void Scheduler::WaitFrame(uint32_t slot) {
  frameWaiters_.push_back({slot, slots_[slot].generation, time_.currentFrame()});
}

void Scheduler::WaitSeconds(uint32_t slot, float seconds) {
  timed_.push_back({time_.time() + static_cast<double>(seconds), nextSequence_++, slot, slots_[slot].generation,
                    time_.currentFrame()});
  std::push_heap(timed_.begin(), timed_.end(), [](const Timed& a, const Timed& b) { return Later(a, b); });
}

void Scheduler::ResumeFixedStep() {
  // Waits registered while these run belong to the next step.
  fixedRunning_.swap(fixedWaiters_);
  for (const Waiter& w : fixedRunning_)
    if (Current(w)) Resume(w.slot);
  fixedRunning_.clear();
}

void Scheduler::ResumeFrame() {
  // A wait begun during this frame, in any phase, ends in a later frame.
  const int64_t frame = time_.currentFrame();
  frameRunning_.swap(frameWaiters_);
  for (const Waiter& w : frameRunning_) {
    if (w.frame >= frame)
      frameWaiters_.push_back(w);
    else if (Current(w))
      Resume(w.slot);
  }
  frameRunning_.clear();

  // Frame times add up in single precision steps; a hair's tolerance keeps a
  // wait from slipping a whole frame late (five 0.01 s frames reach 0.05 s).
  const double now = time_.time() + 1e-6;
  auto later = [](const Timed& a, const Timed& b) { return Later(a, b); };
  std::vector<Timed>& deferred = timedDeferred_;
  while (!timed_.empty() && timed_.front().wakeTime <= now) {
    std::pop_heap(timed_.begin(), timed_.end(), later);
    Timed t = timed_.back();
    timed_.pop_back();
    if (t.frame >= frame) {
      deferred.push_back(t);
      continue;
    }
    if (slots_[t.slot].inUse && slots_[t.slot].generation == t.generation) Resume(t.slot);
  }
  for (const Timed& t : deferred) {
    timed_.push_back(t);
    std::push_heap(timed_.begin(), timed_.end(), later);
  }
  deferred.clear();
}

}  // namespace engine
