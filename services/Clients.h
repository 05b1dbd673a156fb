// The outside clients a scene's components talk to, and their settings. Any
// client may be missing: the component that needs it then does without.
#pragma once

#include "services/ServiceSettings.h"

namespace services {

class AdClient;
class AppServicesClient;
class AttributionClient;
class SocialClient;

struct Clients {
  AdClient* ads = nullptr;
  AttributionClient* attribution = nullptr;
  AppServicesClient* appServices = nullptr;
  SocialClient* social = nullptr;
  ServiceSettings settings;
};

}  // namespace services
