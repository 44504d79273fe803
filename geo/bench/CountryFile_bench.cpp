// The time to read Debian's cty.dat and to resolve a call in it.
// Run: build/geo/bench/geo_bench (not part of ctest).

#include "CountryFile.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

using namespace kelvra::geo;

namespace
{

std::string fileText()
{
    std::ifstream in(DebianCountryFile);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// From the disk (the page cache, after the first round) to a file ready to resolve.
void load(benchmark::State& state)
{
    for (auto _ : state) {
        auto file = CountryFile::Parse(fileText());
        if (!file) {
            state.SkipWithError(("cannot read " + std::string(DebianCountryFile)).c_str());
            return;
        }
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(load)->Unit(benchmark::kMillisecond);

// A mix of plain calls, exact calls and portable forms, one call per iteration.
void resolve(benchmark::State& state)
{
    const auto file = CountryFile::Parse(fileText());
    if (!file || file.value().entities().empty()) {
        state.SkipWithError(("cannot read " + std::string(DebianCountryFile)).c_str());
        return;
    }
    const char* const calls[] = {"SP5ABC", "JA1XYZ", "KH6ABC", "7O2A", "DL/SP5ABC", "SP5ABC/P", "UA3ABC/9", "W1AW"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.value().Resolve(calls[i++ % std::size(calls)]));
    }
}
BENCHMARK(resolve)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
