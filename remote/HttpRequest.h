#pragma once
// One HTTP/1.x request read from the bytes a client has sent so far: no Qt, no sockets, so that
// a table of cases or a fuzzer reaches every branch. Strict by design, since the page's own
// requests are small and plain:
//   - a request line "METHOD /target HTTP/1.1" and header lines, each ending in CR LF; a bare LF
//     or CR, a folded line, a control character or a blank before the colon is refused (400);
//   - the head (request line, headers, and a chunked body's trailers) at most HeadLimit bytes
//     and HeaderLimit lines, else 431, decided as soon as HeadLimit bytes are in without the
//     head's end, so the caller never needs to keep more;
//   - exactly one Host in HTTP/1.1 (none or two: 400);
//   - a body by Content-Length (one, digits only) of at most BodyLimit bytes, else 413 from the
//     head alone, before any of the body is read; or by Transfer-Encoding: chunked, decoded with
//     a running total that is refused (413) as soon as a chunk's size line takes it past
//     BodyLimit, and a chunked body's framing past BodyWireLimit bytes is refused (413) too; any
//     other transfer coding: 501; both framings at once: 400;
//   - HTTP/1.0 and HTTP/1.1 only (505 for another version).
// Pipelined requests: the result says how many bytes the request took, and what follows is the
// next request's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra
{

struct HttpRequest {
    std::string method;                                       // as sent: GET, POST, ...
    std::string path;                                         // the target up to '?', still percent-encoded
    std::string query;                                        // after '?', without it
    bool http10 = false;                                      // HTTP/1.0: the connection closes after the answer
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, values trimmed
    std::string body;                                         // decoded from its framing
    bool wantsClose = false;                                  // "Connection: close", or HTTP/1.0 without keep-alive

    // The value of the header (name in lower case); the first when it comes more than once.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// Why a request is refused: the status to answer with (then the connection closes).
struct HttpRefusal {
    int status = 400;
    std::string reason;
};

// More bytes are needed.
struct HttpIncomplete {
};

struct HttpParsed {
    HttpRequest request;
    std::size_t consumed = 0; // bytes of the input the request took
};

using HttpParseResult = std::variant<HttpIncomplete, HttpParsed, HttpRefusal>;

inline constexpr std::size_t HttpHeadLimit = 8192;
inline constexpr std::size_t HttpHeaderLimit = 64;
inline constexpr std::size_t HttpBodyLimit = 4096;
inline constexpr std::size_t HttpBodyWireLimit = 2 * HttpBodyLimit;
// The most a caller keeps of a client's unparsed input: the largest request there can be.
inline constexpr std::size_t HttpRequestLimit = HttpHeadLimit + HttpBodyWireLimit;

// Reads the request at the start of `input`.
[[nodiscard]] HttpParseResult ParseHttpRequest(std::string_view input);

// The value of the first field `name` of an application/x-www-form-urlencoded text
// ("a=1&password=x%21"), decoded ('+' a blank, %XX a byte); nothing when the field is missing or
// badly encoded.
[[nodiscard]] std::optional<std::string> FormValue(std::string_view form, std::string_view name);

} // namespace kelvra
