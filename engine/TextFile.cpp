/*
 * Loads a regular file whole into memory under a size cap. The path is opened first and the type
 * and size checks are made on the open descriptor, so what was checked is what gets read. The size
 * from fstat only picks the first buffer; the read loop finds the real end and applies the cap
 * again. *text is written only on success, *error only on failure.
 */
#include "engine/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace engine {

bool ReadTextFile(const std::string& path, size_t maxBytes, std::string* text, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = why;
    return false;
  };
  const std::string tooBig =
      "larger than " + (maxBytes >= (1u << 20) && maxBytes % (1u << 20) == 0 ? std::to_string(maxBytes >> 20) + " MB"
                                                                            : std::to_string(maxBytes) + " bytes");
  // Non-blocking, so that opening a pipe with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)                          ? "a directory"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISFIFO(st.st_mode)                       ? "a pipe"
                                                                    : "a socket or other special file";
    return fail(std::string("not a regular file (") + kind + ")");
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return fail(tooBig);
  // The spare byte lets the end be seen without growing: a 10-byte file reads 10 into 11, then
  // reads 0.
  std::string buf(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t have = 0;
  for (;;) {
    // With a cap of 100 and a file first seen as 30 bytes, the buffer goes 31, 62, 101; filling
    // all 101 proves the file is over the cap.
    if (have == buf.size()) {
      if (buf.size() > maxBytes) return fail(tooBig);  // it grew while being read
      buf.resize(std::min(buf.size() * 2, maxBytes + 1));
    }
    const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  buf.resize(have);
  *text = std::move(buf);
  return true;
}

}  // namespace engine
