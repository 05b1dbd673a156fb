// Keyboard keys the game can bind or check.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

enum class Key : uint8_t {
  None,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Space,
  Escape,
  Return,
  Count
};

// "UpArrow", "W", "Space"...; the runner's short names "up", "w" are accepted too.
bool KeyFromName(std::string_view name, Key* out);
const char* KeyName(Key k);

}  // namespace engine
