// Fuzz target for the web page's request reader. The input is read as a client's bytes: request
// after request while each is complete. Every broken property aborts with a message, which
// libFuzzer records as a crash together with the input.

#include "HttpRequest.h"
#include "Require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{

using namespace kelvra;

using fuzz::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const HttpParseResult result = ParseHttpRequest(input);
        if (std::holds_alternative<HttpIncomplete>(result)) {
            // The caller keeps at most this much: beyond it, the reader must have decided.
            require(input.size() < HttpRequestLimit, "a decision within the request limit");
            break;
        }
        if (const auto* refusal = std::get_if<HttpRefusal>(&result)) {
            require(refusal->status >= 400 && refusal->status <= 599, "a refusal is a 4xx or 5xx");
            require(!refusal->reason.empty(), "a refusal says why");
            break;
        }
        const auto& parsed = std::get<HttpParsed>(result);
        require(parsed.consumed > 0 && parsed.consumed <= input.size(), "a request takes bytes it was given");
        require(parsed.request.body.size() <= HttpBodyLimit, "a body within its limit");
        require(parsed.request.path.starts_with('/'), "a path");
        require(parsed.request.header("host").has_value() || parsed.request.http10, "HTTP/1.1 names its Host");
        input.remove_prefix(parsed.consumed);
    }
    return 0;
}
