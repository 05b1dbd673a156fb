// How a table row prints in test names and failure messages: as its name,
// never as the raw bytes of its struct (which hold pointers, and so would
// change from build to build). A test file brings it in with
//   using test::operator<<;
// and a row without a name gets a PrintTo of its own.
#pragma once

#include <ostream>
#include <string_view>

namespace test {

template <class Row>
  requires requires(const Row& r) { std::string_view(r.name); }
std::ostream& operator<<(std::ostream& os, const Row& row) {
  return os << std::string_view(row.name);
}

}  // namespace test
