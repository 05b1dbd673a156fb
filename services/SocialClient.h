// The social-platform client. Its callbacks arrive on the game's main thread.
#pragma once

#include <functional>

namespace services {

class SocialClient {
 public:
  virtual ~SocialClient() = default;
  virtual bool IsInitialized() = 0;
  // onInit when initialisation ends; onHide(false) when the client's own
  // screens cover the game, onHide(true) when they are gone again.
  virtual void Init(std::function<void()> onInit, std::function<void(bool)> onHide) = 0;
  virtual void ActivateApp() = 0;
};

}  // namespace services
