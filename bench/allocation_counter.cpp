// Replaces the global allocation functions with counting versions over malloc.
// Every form of operator new funnels into countedNew, every operator delete
// into free; the sized and aligned forms are covered so nothing bypasses the
// count.
#include "bench/allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so allocations made by static initializers in other files are counted too.
std::atomic<std::uint64_t> allocations{0};

// Returns null on failure so that the throwing and nothrow forms can share it. The count goes up
// before the attempt, so failed requests count too. An alignment of 0 means no special alignment.
void* countedNew(std::size_t size, std::size_t alignment) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which throwingNew would turn into bad_alloc, while operator new
  // must give a non-null pointer for zero bytes.
  if (size == 0) size = 1;
  void* memory = nullptr;
  // Where max_align_t is aligned to 16, alignments 0 and 16 take malloc and 64 goes to
  // posix_memalign.
  if (alignment <= alignof(std::max_align_t)) {
    memory = std::malloc(size);
  } else if (posix_memalign(&memory, alignment, size) != 0) {
    // posix_memalign reports failure through its return value, so null is set here for the callers
    // to test.
    memory = nullptr;
  }
  return memory;
}

void* throwingNew(std::size_t size, std::size_t alignment) {
  if (void* memory = countedNew(size, alignment)) return memory;
  throw std::bad_alloc();
}

}  // namespace

namespace velquin::bench {
// Deletes never lower the count, so callers subtract two readings to get the allocations in
// between, from all threads.
std::uint64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }
}  // namespace velquin::bench

void* operator new(std::size_t size) { return throwingNew(size, 0); }
void* operator new[](std::size_t size) { return throwingNew(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return throwingNew(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return throwingNew(size, static_cast<std::size_t>(a)); }
// A null from countedNew is passed straight on; an exception leaving a noexcept function would end
// the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedNew(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedNew(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return countedNew(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return countedNew(size, static_cast<std::size_t>(a));
}

// free accepts memory from both malloc and posix_memalign, so every form can ignore size and
// alignment; null does nothing.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
