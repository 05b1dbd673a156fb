// Field-by-field copy of one component into another of the same type.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class Component;

// References found in `remap` (canonical pointer -> canonical pointer) are
// redirected; all others are copied as they are.
void CopyFields(Component& src, Component& dst, const std::unordered_map<const void*, const void*>& remap);

// The same with the redirections in a list of pairs sorted by their first
// pointer (so a copy of a template needs no map nodes from the heap).
using RefPair = std::pair<const void*, const void*>;
void CopyFields(Component& src, Component& dst, const std::vector<RefPair>& sortedRemap);

}  // namespace engine
