// Field-by-field copy of one component into another of the same type.
#pragma once

#include <unordered_map>

namespace engine {

class Component;

// References found in `remap` (canonical pointer -> canonical pointer) are
// redirected; all others are copied as they are.
void CopyFields(Component& src, Component& dst, const std::unordered_map<const void*, const void*>& remap);

}  // namespace engine
