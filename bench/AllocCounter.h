// Counts calls into the C heap (malloc and its relatives) made anywhere in the
// benchmark process: the game, the standard library and Box2D alike.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

uint64_t Allocations();

// While on, each allocation's call stack is tallied; AllocationSites() prints
// the most frequent ones. For finding where a steady step still allocates.
void TraceAllocations(bool on);
std::string AllocationSites(int top);

}  // namespace bench
