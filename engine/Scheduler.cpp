#include "engine/Scheduler.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "engine/Component.h"
#include "engine/Time.h"

namespace engine {

namespace {
// Frames by size in steps of 64 bytes up to 4 KB; bigger ones (none today) and
// the sanitizer builds, which must see every frame freed, use the heap. New
// frames of a size are cut one after another from blocks aligned to the cache
// line: a frame of up to 64 bytes then fills one line, not two, and the frames
// of routines started together (every human's) lie side by side, in the
// order the scheduler walks them.
constexpr std::size_t kFrameStep = 64;
constexpr std::size_t kFrameClasses = 64;
constexpr std::size_t kFrameBlock = 16384;
struct FreeFrame {
  FreeFrame* next;
};
struct FrameClass {
  FreeFrame* free = nullptr;
  char* next = nullptr;  // the rest of the block being cut
  char* end = nullptr;
};
FrameClass g_frames[kFrameClasses];
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepFrames = false;
#else
constexpr bool kKeepFrames = true;
#endif
}  // namespace

void* AllocateRoutineFrame(std::size_t size) {
  const std::size_t k = (size + kFrameStep - 1) / kFrameStep;
  if (!kKeepFrames || k >= kFrameClasses) return ::operator new(size);
  FrameClass& c = g_frames[k];
  if (FreeFrame* f = c.free) {
    c.free = f->next;
    return f;
  }
  const std::size_t bytes = k * kFrameStep;
  if (static_cast<std::size_t>(c.end - c.next) < bytes) {
    // Blocks are kept for the program's life, as the frames cut from them are.
    const std::size_t block = std::max(kFrameBlock, bytes * 8);
    c.next = static_cast<char*>(::operator new(block, std::align_val_t{kFrameStep}));
    c.end = c.next + block;
  }
  void* frame = c.next;
  c.next += bytes;
  return frame;
}

void FreeRoutineFrame(void* frame, std::size_t size) {
  const std::size_t k = (size + kFrameStep - 1) / kFrameStep;
  if (!kKeepFrames || k >= kFrameClasses) {
    ::operator delete(frame);
    return;
  }
  auto* f = static_cast<FreeFrame*>(frame);
  f->next = g_frames[k].free;
  g_frames[k].free = f;
}

namespace {
uint64_t TimeKey(double t) {
  uint64_t k;
  std::memcpy(&k, &t, sizeof k);
  return k;
}
size_t TimeHash(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  return static_cast<size_t>(k);
}
}  // namespace

uint32_t Scheduler::BucketFor(double wakeTime) {
  if ((bucketCount_ + 1) * 2 > bucketIndex_.size()) {
    // Grow (rarely: the table keeps its size) and put every entry back.
    std::vector<TimeSlot> old;
    old.swap(bucketIndex_);
    bucketIndex_.assign(std::max<size_t>(64, old.size() * 2), TimeSlot{});
    const size_t mask = bucketIndex_.size() - 1;
    for (const TimeSlot& e : old) {
      if (e.bucket == UINT32_MAX) continue;
      size_t i = TimeHash(e.key) & mask;
      while (bucketIndex_[i].bucket != UINT32_MAX) i = (i + 1) & mask;
      bucketIndex_[i] = e;
    }
  }
  const uint64_t key = TimeKey(wakeTime);
  // Routines resumed together wait alike, one after another: the same bucket again.
  if (lastBucket_ != kNone && lastKey_ == key) return lastBucket_;
  const size_t mask = bucketIndex_.size() - 1;
  size_t i = TimeHash(key) & mask;
  for (; bucketIndex_[i].bucket != UINT32_MAX; i = (i + 1) & mask)
    if (bucketIndex_[i].key == key) {
      lastKey_ = key;
      return lastBucket_ = bucketIndex_[i].bucket;
    }
  uint32_t b;
  if (!freeBuckets_.empty()) {
    b = freeBuckets_.back();
    freeBuckets_.pop_back();
  } else {
    b = static_cast<uint32_t>(buckets_.size());
    buckets_.emplace_back();
  }
  buckets_[b] = Bucket{wakeTime, kNone, kNone};
  bucketIndex_[i] = {key, b};
  ++bucketCount_;
  timed_.push_back(b);
  std::push_heap(timed_.begin(), timed_.end(),
                 [this](uint32_t x, uint32_t y) { return buckets_[x].wakeTime > buckets_[y].wakeTime; });
  lastKey_ = key;
  return lastBucket_ = b;
}

void Scheduler::DropBucket(uint32_t b) {
  if (b == lastBucket_) lastBucket_ = kNone;
  // Out of the index, closing the gap so that lookups never meet one.
  const size_t mask = bucketIndex_.size() - 1;
  size_t hole = TimeHash(TimeKey(buckets_[b].wakeTime)) & mask;
  while (bucketIndex_[hole].bucket != b) hole = (hole + 1) & mask;
  bucketIndex_[hole] = TimeSlot{};
  for (size_t i = (hole + 1) & mask; bucketIndex_[i].bucket != UINT32_MAX; i = (i + 1) & mask) {
    const size_t home = TimeHash(bucketIndex_[i].key) & mask;
    const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
    if (!movable) continue;
    bucketIndex_[hole] = bucketIndex_[i];
    bucketIndex_[i] = TimeSlot{};
    hole = i;
  }
  --bucketCount_;
  for (uint32_t n = buckets_[b].head; n != kNone;) {
    const uint32_t next = nodes_[n].next;
    nodes_[n].next = freeNodes_;
    freeNodes_ = n;
    n = next;
  }
  buckets_[b].head = buckets_[b].tail = kNone;
  freeBuckets_.push_back(b);
}

Scheduler::~Scheduler() { DestroyAll(); }

void Scheduler::DestroyAll() {
  for (uint32_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].inUse) Free(i);
  fixedWaiters_.clear();
  frameWaiters_.clear();
  for (uint32_t b : timed_) DropBucket(b);
  timed_.clear();
}

uint32_t Scheduler::NewSlot(Routine::Handle h, Component* owner) {
  uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
    owners_.emplace_back();
  }
  Slot& s = slots_[slot];
  s.handle = h;
  s.inUse = true;
  s.running = false;
  s.stopRequested = false;
  s.asleep = false;
  Ownership& o = owners_[slot];
  o.owner = owner;
  o.prevOwned = -1;
  o.nextOwned = owner ? owner->firstRoutine_ : -1;
  if (owner) {
    if (owner->firstRoutine_ >= 0) owners_[owner->firstRoutine_].prevOwned = static_cast<int32_t>(slot);
    owner->firstRoutine_ = static_cast<int32_t>(slot);
  }
  ++live_;
  return slot;
}

RoutineHandle Scheduler::Start(Routine routine, Component* owner) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  const uint32_t slot = NewSlot(h, owner);
  const uint32_t generation = slots_[slot].generation;
  h.promise().scheduler = this;
  h.promise().slot = slot;
  h.promise().generation = generation;
  Resume(slot);
  return {slot, generation};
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
  Ownership& o = owners_[slot];
  if (o.owner) {
    if (o.prevOwned >= 0)
      owners_[o.prevOwned].nextOwned = o.nextOwned;
    else
      o.owner->firstRoutine_ = o.nextOwned;
    if (o.nextOwned >= 0) owners_[o.nextOwned].prevOwned = o.prevOwned;
  }
  Routine::Handle h = s.handle;
  s.handle = {};
  o.owner = nullptr;
  s.inUse = false;
  o.prevOwned = o.nextOwned = -1;
  ++s.generation;  // queued waits for this slot are now stale
  freeSlots_.push_back(slot);
  --live_;
  if (h) h.destroy();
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
    int32_t next = owners_[i].nextOwned;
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

void Scheduler::WaitSeconds(uint32_t slot, uint32_t generation, float seconds, void* frame) {
  const double wake = time_.time() + static_cast<double>(seconds);
  // Most waits go where the one before went: that needs no lookup.
  const uint32_t b = lastBucket_ != kNone && lastKey_ == TimeKey(wake) ? lastBucket_ : BucketFor(wake);
  uint32_t n = freeNodes_;
  if (n != kNone) {
    freeNodes_ = nodes_[n].next;
  } else {
    n = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  nodes_[n] = {{slot, generation, time_.currentFrame()}, kNone, frame};
  Bucket& bucket = buckets_[b];
  if (bucket.tail == kNone)
    bucket.head = n;
  else
    nodes_[bucket.tail].next = n;
  bucket.tail = n;
}

// A task is not marked as running: a stop during its call frees its slot at
// once, which the generation then shows, and it is not called again.
inline void Scheduler::RunStep(const FixedWaiter& w) {
  const StepNext next = w.task(w.frame);
  if (!Current(w.slot, w.generation)) return;
  if (next == StepNext::kEnd) {
    Free(w.slot);
    return;
  }
  slots_[w.slot].asleep = next == StepNext::kSleep;
  // Queued again where a routine would queue its next wait: after the call.
  fixedWaiters_.push_back(w);
}

RoutineHandle Scheduler::StartEachStep(StepTask task, void* context, Component* owner) {
  if (!task) return {};
  const uint32_t slot = NewSlot({}, owner);
  const uint32_t generation = slots_[slot].generation;
  RunStep({slot, generation, context, task});
  return {slot, generation};
}

void Scheduler::ResumeFixedStep() {
  // Waits registered while these run belong to the next step.
  fixedRunning_.swap(fixedWaiters_);
  // Each frame and slot is asked for well before it is resumed (a hint only:
  // a frame that ended meanwhile is merely fetched for nothing).
  const size_t n = fixedRunning_.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 8 < n) {
      __builtin_prefetch(fixedRunning_[i + 8].frame);
      __builtin_prefetch(slots_.data() + fixedRunning_[i + 8].slot);
    }
    const FixedWaiter w = fixedRunning_[i];
    if (!Current(w.slot, w.generation)) continue;
    if (!w.task)
      Resume(w.slot);
    else if (slots_[w.slot].asleep)
      fixedWaiters_.push_back(w);  // keeps its place, uncalled
    else
      RunStep(w);
  }
  fixedRunning_.clear();
}

void Scheduler::ResumeFrame() {
  // A wait begun during this frame, in any phase, ends in a later frame.
  const int64_t frame = time_.currentFrame();
  frameRunning_.swap(frameWaiters_);
  for (const Waiter& w : frameRunning_) {
    if (w.frame >= frame)
      frameWaiters_.push_back(w);
    else if (Current(w.slot, w.generation))
      Resume(w.slot);
  }
  frameRunning_.clear();

  // Frame times add up in single precision steps; a hair's tolerance keeps a
  // wait from slipping a whole frame late (five 0.01 s frames reach 0.05 s).
  // Waits come due in the order of their wake times, and of their beginnings
  // where those are equal; one begun in this frame waits for the next.
  const double now = time_.time() + 1e-6;
  auto later = [this](uint32_t x, uint32_t y) { return buckets_[x].wakeTime > buckets_[y].wakeTime; };
  std::vector<uint32_t>& deferred = timedDeferred_;
  while (!timed_.empty() && buckets_[timed_.front()].wakeTime <= now) {
    std::pop_heap(timed_.begin(), timed_.end(), later);
    const uint32_t b = timed_.back();
    timed_.pop_back();
    // Waits begun in this frame are the last ones of the list (also those that
    // the routines resumed here add to it): they stay for the next frame.
    // The frames of the waits 8 further down the list are asked for ahead
    // (a hint only: where the list changes meanwhile, a wrong one is fetched).
    uint32_t ahead = buckets_[b].head;
    for (int k = 0; k < 8 && ahead != kNone; ++k) ahead = nodes_[ahead].next;
    for (;;) {
      if (ahead != kNone) {
        __builtin_prefetch(nodes_[ahead].frame);
        __builtin_prefetch(slots_.data() + nodes_[ahead].wait.slot);
        ahead = nodes_[ahead].next;
      }
      const uint32_t n = buckets_[b].head;
      if (n == kNone || nodes_[n].wait.frame >= frame) break;
      const Timed t = nodes_[n].wait;
      buckets_[b].head = nodes_[n].next;
      if (buckets_[b].head == kNone) buckets_[b].tail = kNone;
      nodes_[n].next = freeNodes_;
      freeNodes_ = n;
      if (Current(t.slot, t.generation)) Resume(t.slot);
    }
    if (buckets_[b].head == kNone)
      DropBucket(b);
    else
      deferred.push_back(b);
  }
  for (uint32_t b : deferred) {
    timed_.push_back(b);
    std::push_heap(timed_.begin(), timed_.end(), later);
  }
  deferred.clear();
}

}  // namespace engine
