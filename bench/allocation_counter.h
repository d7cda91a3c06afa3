// Counts heap allocations made through operator new in this binary (the
// replacement lives in allocation_counter.cpp).
#pragma once

#include <cstdint>

namespace velquin::bench {

std::uint64_t allocationCount();

}  // namespace velquin::bench
