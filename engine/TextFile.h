// Reading a whole text file that a user named, without trusting what it is.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

// Reads the file at `path` into *text. Refuses, without reading from it,
// anything but a regular file (a directory, a device such as /dev/zero, a
// pipe) and a file larger than `maxBytes`; never blocks on a pipe. False with
// *error set to the reason ("not a regular file (a device)", "larger than 16 MB",
// "No such file or directory").
bool ReadTextFile(const std::string& path, size_t maxBytes, std::string* text, std::string* error);

}  // namespace engine
