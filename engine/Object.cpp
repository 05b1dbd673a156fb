/*
 * Makes life tokens, recycling their memory through a free list per thread. The character and its
 * reference counts share one allocation, which TokenAllocator takes from the list or the heap.
 */
#include "engine/Object.h"

#include <cstddef>
#include <new>

namespace engine {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer blocks really are freed, so late uses are not hidden by reuse.
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

// Blocks of one size, the size of a token's control block (checked as they are asked for).
constexpr std::size_t kBlock = 64;
struct FreeBlock {
  FreeBlock* next;
};
thread_local FreeBlock* t_free = nullptr;

template <class T>
struct TokenAllocator {
  using value_type = T;
  TokenAllocator() = default;
  template <class U>
  TokenAllocator(const TokenAllocator<U>&) {}  // NOLINT: allocators convert implicitly
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (!kKeepBlocks || bytes > kBlock) return static_cast<T*>(::operator new(bytes));
    if (FreeBlock* b = t_free) {
      t_free = b->next;
      return reinterpret_cast<T*>(b);
    }
    // Takes the full size even for a smaller request, since the block may later serve any request
    // up to kBlock.
    return static_cast<T*>(::operator new(kBlock));
  }
  void deallocate(T* p, std::size_t n) {
    // Must mirror the test in allocate, or an oversized block would join the list.
    if (!kKeepBlocks || n * sizeof(T) > kBlock) {
      ::operator delete(p);
      return;
    }
    auto* b = reinterpret_cast<FreeBlock*>(p);
    b->next = t_free;
    t_free = b;
  }
  template <class U>
  bool operator==(const TokenAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const TokenAllocator<U>&) const {
    return false;
  }
};

}  // namespace

std::shared_ptr<char> NewLifeToken() { return std::allocate_shared<char>(TokenAllocator<char>(), 0); }

}  // namespace engine
