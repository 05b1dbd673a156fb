// Checksums of the game state, one per named part, so a replay that stops
// matching can say which part of the game went another way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

class Session;

// The parts, in the order of StateChecksums.
const std::vector<std::string>& ChecksumFields();
std::vector<uint32_t> StateChecksums(Session& session);

}  // namespace app
