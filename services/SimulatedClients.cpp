/*
 * Imitates ads, the dependency check and the social client with timers and short-lived threads.
 * Load and Show change a unit's state at once but queue their events, which Tick raises when due;
 * Close raises its own directly. A unit passes from Idle through Loading to Ready, then Showing,
 * and returns to Idle on Close or a failed load. A single showing_ record serves all units, so one
 * ad at most is up. The social client has its own Tick, without which Init never completes.
 */
#include "services/SimulatedClients.h"

#include <algorithm>
#include <chrono>

namespace services {

SimulatedAdClient::SimulatedAdClient(SimulatedAdSettings settings, Clock clock)
    : settings_(settings), clock_(std::move(clock)), random_(settings.seed) {}

void SimulatedAdClient::Later(double delay, std::function<void()> fire) {
  pending_.push_back({clock_() + delay, std::move(fire)});
}

void SimulatedAdClient::Load(const std::string& unitId, bool rewarded) {
  Unit& u = units_[unitId];
  u.rewarded = rewarded;
  if (u.state == Unit::Loading || u.state == Unit::Showing) return;
  ++loadsRequested_;
  u.state = Unit::Loading;
  // The outcome is drawn at request time, so it follows the seed and the order of requests, not
  // the timing of ticks. At a fill rate of 0.9, a draw of 0.35 fills and 0.95 does not.
  bool fills = random_.Value01() < settings_.fillRate;
  Later(settings_.latency, [this, unitId, rewarded, fills]() {
    Unit& unit = units_[unitId];
    if (unit.state != Unit::Loading) return;
    AdInfo info{unitId, "simulated", 0.0};
    if (fills) {
      // The state is set before the event, so a handler can already show this ad.
      unit.state = Unit::Ready;
      Events(rewarded).loaded.Raise(unitId, info);
    } else {
      unit.state = Unit::Idle;
      Events(rewarded).loadFailed.Raise(unitId, AdError{204, "no fill"});
    }
  });
}

bool SimulatedAdClient::Ready(const std::string& unitId) const {
  auto it = units_.find(unitId);
  return initialized() && it != units_.end() && it->second.state == Unit::Ready && !showing_.active;
}

void SimulatedAdClient::Show(const std::string& unitId, bool rewarded) {
  AdInfo info{unitId, "simulated", 0.0};
  if (!Ready(unitId)) {
    // A refusal also waits for a Tick, so the caller never gets the event inside its own call.
    Later(0.0, [this, unitId, rewarded, info]() {
      Events(rewarded).displayFailed.Raise(unitId, AdError{-23, "no ad ready to show"}, info);
    });
    return;
  }
  // The unit counts as showing before displayed is raised, so a second Show in the meantime is
  // refused.
  units_[unitId].state = Unit::Showing;
  showing_ = Showing{true, rewarded, unitId, clock_(),
                     rewarded ? settings_.rewardedCountdown : settings_.interstitialCountdown};
  Later(0.0, [this, unitId, rewarded, info]() {
    Events(rewarded).displayed.Raise(unitId, info);
    if (rewarded) this->rewarded.revenuePaid.Raise(unitId, AdInfo{unitId, "simulated", 0.01});
  });
}

float SimulatedAdClient::CountdownLeft() const {
  if (!showing_.active) return 0.0f;
  // With a countdown of 5, an ad opened at time 20 has 2 seconds left at 23 and stays at 0 from 25
  // on.
  return std::max(0.0f, showing_.countdown - static_cast<float>(clock_() - showing_.since));
}

bool SimulatedAdClient::Close() {
  if (!showing_.active || CountdownLeft() > 0.0f) return false;
  // Copied and cleared before the events, so their handlers find no ad up and can load this unit
  // again.
  Showing s = showing_;
  showing_ = Showing{};
  units_[s.unitId].state = Unit::Idle;
  AdInfo info{s.unitId, "simulated", 0.0};
  // Closed by the player: a rewarded ad pays first, then both are hidden.
  if (s.rewarded) rewarded.rewardReceived.Raise(s.unitId, AdReward{"coins", 1}, info);
  Events(s.rewarded).hidden.Raise(s.unitId, info);
  return true;
}

void SimulatedAdClient::Tick() {
  const double now = clock_();
  // Events raised now may schedule more; those wait for the next tick.
  std::vector<Pending> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->at <= now) {
      due.push_back(std::move(*it));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // The stable sort keeps events with equal times in the order they were queued.
  std::stable_sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.at < b.at; });
  for (Pending& p : due) p.fire();
  // With a countdown of 5 and autoClose of 2, an ad opened at time 10 closes on the first tick at
  // 17 or later.
  if (showing_.active && settings_.autoClose >= 0.0f &&
      now - showing_.since >= showing_.countdown + settings_.autoClose)
    Close();
}

class SimulatedAppServicesClient::Check : public DependencyCheck {
 public:
  explicit Check(SimulatedAppServicesClient& owner) : owner_(owner) {}
  void ContinueWith(std::function<void(DependencyStatus)> handler) override {
    // Copied here so that the worker thread does not need the client.
    DependencyStatus result = owner_.result_;
#ifdef __EMSCRIPTEN__
    // A page without worker threads: the check completes at once.
    handler(result);
#else
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    // Completes on a worker thread, as a real check may.
    owner_.workers_.emplace_back([handler = std::move(handler), result]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      handler(result);
    });
#endif
  }

 private:
  // This reference does not keep the client alive, so ContinueWith must be called while the client
  // exists.
  SimulatedAppServicesClient& owner_;
};

std::shared_ptr<DependencyCheck> SimulatedAppServicesClient::CheckAndFixDependenciesAsync() {
  return std::make_shared<Check>(*this);
}

void SimulatedAppServicesClient::Join() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads are taken out under the lock but joined after it is released, so a handler that
    // starts another check can still get the mutex.
    workers.swap(workers_);
  }
  for (std::thread& t : workers)
    if (t.joinable()) t.join();
}

// Destroying a std::thread that is still joinable terminates the program, so the workers are
// joined first.
SimulatedAppServicesClient::~SimulatedAppServicesClient() { Join(); }

void SimulatedSocialClient::Init(std::function<void()> onInit, std::function<void(bool)> onHide) {
  onInit_ = std::move(onInit);
  onHide_ = std::move(onHide);
  initPending_ = true;
  initAt_ = clock_() + initDelay_;
}

void SimulatedSocialClient::Tick() {
  if (initPending_ && clock_() >= initAt_) {
    initPending_ = false;
    initialized_ = !initFails_;
    // This runs after a failed start too; IsInitialized tells the two apart.
    if (onInit_) onInit_();
  }
}

void SimulatedSocialClient::OpenScreen() {
  if (screenOpen_) return;
  screenOpen_ = true;
  // False means the game is covered, true that it is visible again; the early returns keep the two
  // calls paired.
  if (onHide_) onHide_(false);
}

void SimulatedSocialClient::CloseScreen() {
  if (!screenOpen_) return;
  screenOpen_ = false;
  if (onHide_) onHide_(true);
}

}  // namespace services
