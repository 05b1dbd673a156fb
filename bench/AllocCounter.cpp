/*
 * Replaces the process's malloc family with hooks that count requests and pass them on to glibc.
 * The allocating hooks share one counting function, which also tallies the caller's stack in a
 * fixed hash table while tracing is on. Turning tracing on empties that table; turning it off
 * leaves the tallies to be read and printed as a ranked list of call chains. The total count runs
 * regardless of tracing.
 */
#include "bench/AllocCounter.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

// glibc's own allocator, under the names it exports for hooks like this one.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

std::atomic<uint64_t> g_count{0};
std::atomic<bool> g_trace{false};

// A fixed table of call stacks, so that tracing itself never allocates.
constexpr int kDepth = 10;
constexpr size_t kSites = 4096;
struct Site {
  void* frames[kDepth];
  int depth;
  uint64_t count;
};
Site g_sites[kSites];
// Set while a stack is being captured: if that allocates, the nested call is counted but returns
// before capturing another, which would recurse.
thread_local bool t_inTrace = false;

void Note() {
  g_count.fetch_add(1, std::memory_order_relaxed);
  if (!g_trace.load(std::memory_order_relaxed) || t_inTrace) return;
  t_inTrace = true;
  void* frames[kDepth + 2];
  int n = backtrace(frames, kDepth + 2) - 2;  // not this function nor the hook
  if (n > 0) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < n; ++i) h = (h ^ reinterpret_cast<uintptr_t>(frames[i + 2])) * 1099511628211ull;
    // Linear probing that wraps round: a stack hashing to slot 4095 tries 0 next. Once all 4096
    // slots hold other stacks, a new one goes untallied.
    for (size_t probe = 0; probe < kSites; ++probe) {
      Site& s = g_sites[(h + probe) % kSites];
      // A zero count marks a free slot, which is why clearing the counts alone empties the table.
      if (s.count == 0) {
        std::memcpy(s.frames, frames + 2, sizeof(void*) * static_cast<size_t>(n));
        s.depth = n;
      } else if (s.depth != n || std::memcmp(s.frames, frames + 2, sizeof(void*) * static_cast<size_t>(n)) != 0) {
        continue;
      }
      ++s.count;
      break;
    }
  }
  t_inTrace = false;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  Note();
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  Note();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  Note();
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t size) {
  Note();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Note();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  // Invalid alignments are refused uncounted: 24 fails because 24 & 23 is 16, not zero.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  Note();
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) {
  Note();
  return __libc_valloc(size);
}
void* pvalloc(size_t size) {
  Note();
  return __libc_pvalloc(size);
}

}  // extern "C"

namespace bench {

uint64_t Allocations() { return g_count.load(std::memory_order_relaxed); }

void TraceAllocations(bool on) {
  if (on) {
    // backtrace() loads its unwinder on first use: do that outside the count.
    void* f[2];
    backtrace(f, 2);
    for (Site& s : g_sites) s.count = 0;
  }
  g_trace.store(on, std::memory_order_relaxed);
}

// Call with tracing off: the vector and strings built here allocate and would add to the table
// being read.
std::string AllocationSites(int top) {
  std::vector<const Site*> used;
  for (const Site& s : g_sites)
    if (s.count) used.push_back(&s);
  std::sort(used.begin(), used.end(), [](const Site* a, const Site* b) { return a->count > b->count; });
  std::string out;
  for (size_t i = 0; i < used.size() && i < static_cast<size_t>(top); ++i) {
    // The calling chain in this program, innermost first, names demangled.
    std::string chain;
    char** names = backtrace_symbols(const_cast<void* const*>(used[i]->frames), used[i]->depth);
    int shown = 0;
    for (int k = 0; names && k < used[i]->depth && shown < 5; ++k) {
      std::string line = names[k];
      const size_t open = line.find('('), plus = line.find('+', open);
      // A usable line looks like prog(main+0x1c). One with nothing between the bracket and the
      // plus has no symbol, and is skipped without using up one of the five places.
      if (open == std::string::npos || plus == std::string::npos || plus == open + 1) continue;
      if (line.find("libstdc++") != std::string::npos || line.find("libc.so") != std::string::npos) continue;
      std::string name = line.substr(open + 1, plus - open - 1);
      int status = 0;
      char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
      // Names that don't demangle, such as those of C functions, are kept as they are.
      if (status == 0 && d) name = d;
      std::free(d);
      if (name.size() > 90) name = name.substr(0, 90) + "...";
      chain += (shown++ ? " < " : "") + name;
    }
    std::free(names);
    out += std::to_string(used[i]->count) + "  " + chain + "\n";
  }
  return out;
}

}  // namespace bench
