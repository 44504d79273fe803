#pragma once
// A fuzz target's property check: a broken one aborts with a message, which libFuzzer records as
// a crash together with the input.

#include <cstdio>
#include <cstdlib>

namespace kelvra::fuzz
{

inline void require(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

} // namespace kelvra::fuzz
