#pragma once
// How much memory the test process holds, for checks that it stays flat over many ticks: the
// resident set, or, under AddressSanitizer, the bytes its heap has handed out and not had back
// (its quarantine of freed blocks makes the resident set grow for a long while without a leak).

#include <cstddef>
#include <fstream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kelvra::test
{

[[nodiscard]] inline std::size_t MemoryInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

// Growth from `before` to `after` in KiB; shrinking counts as none.
[[nodiscard]] inline long GrowthKiB(std::size_t before, std::size_t after)
{
    return after > before ? static_cast<long>((after - before) / 1024) : 0;
}

} // namespace kelvra::test
