/*
 * Turns key names into Key values and back through one table indexed by the enum's value, with a
 * few short aliases that KeyFromName tries before that table.
 */
#include "engine/Key.h"

#include <cctype>
#include <string>

namespace engine {

namespace {
// Entries must stand in the order of the Key enum; the assert below catches a missing or extra
// name, but not two swapped ones.
const char* const kNames[] = {"None",  "UpArrow", "DownArrow", "LeftArrow", "RightArrow", "A", "B",
                              "C",     "D",       "E",         "F",         "G",          "H", "I",
                              "J",     "K",       "L",         "M",         "N",          "O", "P",
                              "Q",     "R",       "S",         "T",         "U",          "V", "W",
                              "X",     "Y",       "Z",         "Space",     "Escape",     "Return"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Key::Count));

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
}  // namespace

bool KeyFromName(std::string_view name, Key* out) {
  static const struct {
    const char* shortName;
    Key key;
  } kShort[] = {{"up", Key::UpArrow},       {"down", Key::DownArrow}, {"left", Key::LeftArrow},
                {"right", Key::RightArrow}, {"esc", Key::Escape},     {"enter", Key::Return}};
  for (const auto& s : kShort)
    if (SameIgnoringCase(name, s.shortName)) {
      *out = s.key;
      return true;
    }
  // Starts at 1, so "None" is refused like an unknown name: the result is false and *out stays
  // untouched.
  for (size_t i = 1; i < static_cast<size_t>(Key::Count); ++i)
    if (SameIgnoringCase(name, kNames[i])) {
      *out = static_cast<Key>(i);
      return true;
    }
  return false;
}

const char* KeyName(Key k) {
  size_t i = static_cast<size_t>(k);
  return i < static_cast<size_t>(Key::Count) ? kNames[i] : "None";
}

}  // namespace engine
