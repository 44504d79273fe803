// Fuzz target for the country file: the operator puts a file of the month beside the program,
// and whatever it holds is read. The input is the file; its words are then resolved as calls.
// Every broken property aborts with a message, which libFuzzer records as a crash.

#include "CountryFile.h"
#include "Require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{

using kelvra::fuzz::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kelvra::geo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = CountryFile::Parse(text);
    if (!parsed) {
        require(!parsed.failure().description.empty(), "a failure says what is wrong");
        return 0;
    }
    const CountryFile& file = parsed.value();
    const auto& entities = file.entities();
    int words = 0;
    for (std::size_t start = 0; start < text.size() && words < 64; ++words) {
        const std::size_t end = std::min(text.find_first_of(" ,;:\n", start), text.size());
        const auto station = file.Resolve(text.substr(start, end - start));
        start = end + 1;
        if (!station || station->kind != Station::Kind::Entity)
            continue;
        require(station->entity >= entities.data() && station->entity < entities.data() + entities.size(),
                "an entity of the file");
        require(station->cqZone >= 0 && station->cqZone <= 99 && station->ituZone >= 0 && station->ituZone <= 99,
                "zones of two digits");
        require(!station->matched.empty(), "the entry that matched");
    }
    return 0;
}
