// The app-services client: checks and repairs its prerequisites in the
// background, then brings up its default app instance.
#pragma once

#include <functional>
#include <memory>

namespace services {

enum class DependencyStatus {
  Available = 0,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdateRequired,
  UnavailableUpdating,
  UnavailableOther,
};

const char* DependencyStatusName(DependencyStatus s);

// A check under way; its completion handler runs once, possibly on a worker thread.
class DependencyCheck {
 public:
  virtual ~DependencyCheck() = default;
  virtual void ContinueWith(std::function<void(DependencyStatus)> handler) = 0;
};

class AppServicesClient {
 public:
  virtual ~AppServicesClient() = default;
  virtual std::shared_ptr<DependencyCheck> CheckAndFixDependenciesAsync() = 0;
  // Sets up the client's default app; the instance itself is not kept.
  virtual void DefaultInstance() = 0;
};

}  // namespace services
