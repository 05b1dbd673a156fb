// Fingerprints of a scene's and the client settings' texts, which a replay
// carries to tell whether it is played back against the same town.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {
class JsonTree;
}

namespace app {

// FNV-1a, 64 bits: the fingerprint of a scene or settings text.
uint64_t Fnv1a64(const std::string& bytes, uint64_t h = 0xcbf29ce484222325ull);
// The fingerprint of a scene file's content, whatever its spacing.
uint64_t SceneHash(const std::string& text);
// The same of the file already read (by the scene loader).
uint64_t SceneHash(const engine::JsonTree& doc);
// A fingerprint as 16 hex digits, and back (false for anything else).
std::string HashHex(uint64_t h);
bool ParseHashHex(std::string_view hex, uint64_t* h);

}  // namespace app
