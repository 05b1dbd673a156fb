/*
 * Turns a dependency status into its enumerator's name, returned as a string literal that the
 * caller must not free.
 */
#include "services/AppServicesClient.h"

namespace services {

const char* DependencyStatusName(DependencyStatus s) {
  switch (s) {
    case DependencyStatus::Available: return "Available";
    case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission: return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdateRequired: return "UnavailableUpdateRequired";
    case DependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther: return "UnavailableOther";
  }
  // Reached only by a value that matches no enumerator, such as a cast integer. Leaving out a
  // default label lets compilers warn when a new enumerator has no case.
  return "Unknown";
}

}  // namespace services
