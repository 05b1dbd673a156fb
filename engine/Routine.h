// Routines: member functions written as coroutines that run across frames.
//
//   Routine Death::Detector() {
//     for (;;) { ...; co_await WaitSeconds{0.05f}; }
//   }
//   detector_ = StartRoutine(Detector());
//
// The first step runs inside StartRoutine. A routine then waits for the next
// physics step, a number of seconds of game time, or the next frame. It ends
// when its body returns, when it is stopped through its handle, or when its
// component is destroyed. Routines keep running while their object is inactive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "engine/Coro.h"

namespace engine {

class Scheduler;

// Routine frames come and go all the time (a catch, a wait, a door): freed
// frames are kept by size and handed out again instead of going to the heap.
void* AllocateRoutineFrame(std::size_t size);
void FreeRoutineFrame(void* frame, std::size_t size);

class Routine {
 public:
  struct promise_type {
    Scheduler* scheduler = nullptr;
    uint32_t slot = 0;
    uint32_t generation = 0;  // the slot's, while this routine holds it

    static void* operator new(std::size_t size) { return AllocateRoutineFrame(size); }
    static void operator delete(void* frame, std::size_t size) { FreeRoutineFrame(frame, size); }

    Routine get_return_object() {
      return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
    }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  // A routine that was never started is simply dropped.
  ~Routine() {
    if (h_) h_.destroy();
  }

  Handle Release() { return std::exchange(h_, {}); }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

// Identifies one started routine; stale once it has ended.
struct RoutineHandle {
  uint32_t slot = UINT32_MAX;
  uint32_t generation = 0;
  bool IsSet() const { return slot != UINT32_MAX; }
};

struct WaitFixedStep {
  bool await_ready() const noexcept { return false; }
  inline void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

struct WaitFrame {
  bool await_ready() const noexcept { return false; }
  inline void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Game time: stands still while the time scale is 0.
struct WaitSeconds {
  float seconds = 0.0f;
  bool await_ready() const noexcept { return false; }
  inline void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

}  // namespace engine

// The waits' bodies are inline there, so that a wait costs no call of its own.
#include "engine/Scheduler.h"
