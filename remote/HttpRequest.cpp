/*
 * Parses one HTTP request from the start of a byte buffer, and looks up form fields. Parsing keeps
 * nothing between calls: after an incomplete result the caller comes back with the same bytes and
 * more, and all is read again. The head is found and split first, then checks on the full header
 * list pick the body reader, counted or chunked. The line readers fill the request and return a
 * refusal, or nothing when the line is good; the first refusal ends the parse.
 */
#include "HttpRequest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace kelvra
{
namespace
{

constexpr std::string_view LineEnd = "\r\n";
// A chunk's size line: up to eight hex digits and a short extension.
constexpr std::size_t ChunkLineLimit = 64;

HttpRefusal refused(int status, std::string reason)
{
    return {status, std::move(reason)};
}

char lowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerCase);
    return out;
}

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Visible ASCII, blanks inside, and bytes of UTF-8 or Latin-1; no control characters.
bool isValueChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// `token` must be in lower case, since just the list's items are lowered. Items match whole:
// "close" is found in "Keep-Alive, Close" but not in "closed".
bool hasToken(std::string_view list, std::string_view token)
{
    while (!list.empty()) {
        const auto comma = std::min(list.find(','), list.size());
        if (lower(trim(list.substr(0, comma))) == token)
            return true;
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

std::optional<HttpRefusal> readRequestLine(std::string_view line, HttpRequest& request)
{
    const auto firstSpace = line.find(' ');
    const auto secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    // Exactly two spaces are allowed, so a doubled blank is refused rather than read as an empty
    // target.
    if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != std::string_view::npos)
        return refused(400, "The request line is not METHOD TARGET VERSION.");
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = line.substr(secondSpace + 1);
    if (method.empty() || method.size() > 16 ||
        !std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return refused(400, "Unknown method.");
    if (!target.starts_with('/') ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        return refused(400, "The target must be a path.");
    // "HTTP/2.0" has the shape of a version and gets 505; "HTTP/2" is too short for it and gets
    // 400.
    if (version == "HTTP/1.1")
        request.http10 = false;
    else if (version == "HTTP/1.0")
        request.http10 = true;
    else if (version.size() == 8 && version.starts_with("HTTP/") && version[6] == '.')
        return refused(505, "Only HTTP/1.0 and HTTP/1.1 are served.");
    else
        return refused(400, "Not an HTTP request.");
    request.method = std::string(method);
    const auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos)
        request.query = std::string(target.substr(question + 1));
    return std::nullopt;
}

std::optional<HttpRefusal> readHeaderLine(std::string_view line, HttpRequest& request)
{
    // `line` must not be empty, as front() may be read below; both callers stop at the blank line
    // before they get here. A folded line that holds a colon passes the first test but fails the
    // name check, since a blank is no token character.
    const auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return refused(400, line.front() == ' ' || line.front() == '\t' ? "Folded header lines are not taken."
                                                                        : "A header line without a name.");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (!std::all_of(name.begin(), name.end(), isTokenChar))
        return refused(400, "A header name with a character no name may have.");
    if (!std::all_of(value.begin(), value.end(), isValueChar))
        return refused(400, "A header value with a control character.");
    request.headers.emplace_back(lower(name), std::string(trim(value)));
    return std::nullopt;
}

int countOf(const HttpRequest& request, std::string_view name)
{
    return static_cast<int>(std::count_if(request.headers.begin(), request.headers.end(),
                                          [&](const auto& header) { return header.first == name; }));
}

// The chunked body that starts at `at`, decoded into request.body; `headSize` is what the head
// took, for the trailers' share of the head limit.
HttpParseResult readChunked(std::string_view input, std::size_t at, std::size_t headSize, HttpRequest request)
{
    const std::size_t bodyStart = at;
    // A body that already fills its share of wire bytes is refused instead of waited for: the
    // server stops reading at HttpRequestLimit, so the missing bytes might not come in.
    auto incomplete = [&]() -> HttpParseResult {
        if (input.size() - bodyStart >= HttpBodyWireLimit)
            return refused(413, "The body's chunks are too many or too long.");
        return HttpIncomplete{};
    };
    for (;;) {
        const std::string_view rest = input.substr(at);
        // The CR LF must lie within the first 64 bytes, so the line has at most 62 characters.
        // With fewer bytes in hand, the line end may still come.
        const auto end = rest.substr(0, ChunkLineLimit).find(LineEnd);
        if (end == std::string_view::npos) {
            if (rest.size() >= ChunkLineLimit)
                return refused(400, "A chunk size line is too long.");
            return incomplete();
        }
        const std::string_view sizeLine = rest.substr(0, end);
        const auto digits = std::min(sizeLine.find(';'), sizeLine.size());
        std::uint32_t size = 0;
        // In "1A;x=1" digits is 2 and size becomes 26. The number must end exactly where the
        // digits do, so "1A " with a blank is refused; eight hex digits are the most that 32 bits
        // hold.
        const auto [last, error] = std::from_chars(sizeLine.data(), sizeLine.data() + digits, size, 16);
        if (digits == 0 || digits > 8 || error != std::errc{} || last != sizeLine.data() + digits ||
            !std::all_of(sizeLine.begin(), sizeLine.end(), isValueChar))
            return refused(400, "A chunk size that is not a hex number.");
        if (request.body.size() + size > HttpBodyLimit)
            return refused(413, "The body is over 4 KB.");
        at += end + LineEnd.size();
        if (size == 0)
            break;
        if (input.size() - at < size + LineEnd.size())
            return incomplete();
        if (input.substr(at + size, LineEnd.size()) != LineEnd)
            return refused(400, "A chunk does not end where its size says.");
        request.body.append(input.substr(at, size));
        at += size + LineEnd.size();
        // Bounds the framing, which the decoded total misses: one-byte chunks take 6 bytes each on
        // the wire, so the 1366th brings the count to 8196 and is refused, with just 1366 bytes
        // decoded.
        if (at - bodyStart > HttpBodyWireLimit)
            return refused(413, "The body's chunks are too many or too long.");
    }
    // Trailers, read as header lines and then forgotten; they count toward the head's limit.
    std::size_t trailers = 0;
    for (;;) {
        const std::string_view rest = input.substr(at);
        const auto end = rest.find(LineEnd);
        if (end == std::string_view::npos) {
            if (headSize + trailers + rest.size() >= HttpHeadLimit)
                return refused(431, "The request head is over 8 KB.");
            return incomplete();
        }
        trailers += end + LineEnd.size();
        if (headSize + trailers > HttpHeadLimit)
            return refused(431, "The request head is over 8 KB.");
        const std::string_view line = rest.substr(0, end);
        at += end + LineEnd.size();
        if (line.empty())
            break;
        // Trailers go into a throwaway request, so they cannot add a header to the real one after
        // its headers were checked.
        HttpRequest scratch;
        if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos)
            return refused(400, "A line that ends in a bare CR or LF.");
        if (auto refusal = readHeaderLine(line, scratch))
            return *refusal;
    }
    // `at` counts from the start of `input`, skipped blank lines and framing included, so the
    // caller can erase exactly that many bytes.
    return HttpParsed{std::move(request), at};
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerCase(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<std::string> formDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // A '%' needs two more characters: in "%2", i + 2 equals the size and the text is
            // refused. "%21" gives 2 * 16 + 1 = 33, which is '!'.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// The view points into `headers`, so it holds just as long as that list is left unchanged.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const
{
    const auto found =
        std::find_if(headers.begin(), headers.end(), [&](const auto& header) { return header.first == name; });
    if (found == headers.end())
        return std::nullopt;
    return std::string_view(found->second);
}

HttpParseResult ParseHttpRequest(std::string_view input)
{
    // Blank lines before a request (some clients send one after a body) are passed over.
    std::size_t start = 0;
    // The skipped bytes stay part of headSize and use up the head's limit.
    while (input.substr(start, LineEnd.size()) == LineEnd && start < HttpHeadLimit)
        start += LineEnd.size();
    const std::string_view window = input.substr(start, HttpHeadLimit - std::min(start, HttpHeadLimit));
    const auto headEnd = window.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        if (input.size() >= HttpHeadLimit)
            return refused(431, "The request head is over 8 KB.");
        return HttpIncomplete{};
    }
    // The last line keeps its CR LF, so the loop below finds one for each line. For "GET /
    // HTTP/1.1", "Host: a" and the blank line, headEnd is 23, head has 25 bytes and headSize is
    // 27.
    const std::string_view head = window.substr(0, headEnd + LineEnd.size());
    const std::size_t headSize = start + headEnd + 2 * LineEnd.size();

    HttpRequest request;
    std::size_t lines = 0;
    for (std::string_view rest = head; !rest.empty();) {
        const auto end = rest.find(LineEnd);
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + LineEnd.size());
        if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos)
            return refused(400, "A line that ends in a bare CR or LF.");
        // One more than the header limit, for the request line: the 66th line is refused.
        if (++lines > HttpHeaderLimit + 1)
            return refused(431, "Too many header lines.");
        const auto refusal = lines == 1 ? readRequestLine(line, request) : readHeaderLine(line, request);
        if (refusal)
            return *refusal;
    }

    const int hosts = countOf(request, "host");
    if (hosts > 1 || (hosts == 0 && !request.http10))
        return refused(400, "A request names exactly one Host.");
    if (const auto connection = request.header("connection"))
        request.wantsClose = hasToken(*connection, "close");
    // HTTP/1.0 closes whatever its Connection header says.
    request.wantsClose = request.wantsClose || request.http10;

    const int lengths = countOf(request, "content-length");
    const int codings = countOf(request, "transfer-encoding");
    // Two lengths could disagree on where the body ends and the next request begins, so even equal
    // ones are refused. HTTP/1.0 has no chunked coding.
    if (lengths > 1 || codings > 1 || (lengths && codings) || (codings && request.http10))
        return refused(400, "The body's length is given more than once.");
    if (codings) {
        // The stored value keeps its case, hence lower(). The whole value must match, so "gzip,
        // chunked" gets 501 as well.
        if (lower(*request.header("transfer-encoding")) != "chunked")
            return refused(501, "Only the chunked transfer coding is taken.");
        // headSize goes in twice: as the place where the body starts, and as the part of the head
        // limit already used.
        return readChunked(input, headSize, headSize, std::move(request));
    }
    std::size_t length = 0;
    if (lengths) {
        const std::string_view text = *request.header("content-length");
        if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refused(400, "Content-Length is not a number.");
        // Nine digits at most fit in `length`, so from_chars below cannot overflow.
        if (text.size() > 9)
            return refused(413, "The body is over 4 KB.");
        std::from_chars(text.data(), text.data() + text.size(), length);
        if (length > HttpBodyLimit)
            return refused(413, "The body is over 4 KB.");
    }
    // headSize never exceeds the input's size, so this cannot wrap. Without a length header,
    // `length` stays 0 and the request is complete where its head ends.
    if (input.size() - headSize < length)
        return HttpIncomplete{};
    request.body = std::string(input.substr(headSize, length));
    return HttpParsed{std::move(request), headSize + length};
}

std::optional<std::string> FormValue(std::string_view form, std::string_view name)
{
    while (!form.empty()) {
        const auto amp = std::min(form.find('&'), form.size());
        const std::string_view pair = form.substr(0, amp);
        form.remove_prefix(std::min(amp + 1, form.size()));
        const auto equals = std::min(pair.find('='), pair.size());
        // A name that does not decode compares unequal and is passed over, while a bad value in
        // the first match ends the search with nothing.
        if (formDecode(pair.substr(0, equals)) != std::string(name))
            continue;
        // A field without '=' gives an empty string, not nothing: `equals` is then the pair's size
        // and the cut is empty.
        return formDecode(pair.substr(std::min(equals + 1, pair.size())));
    }
    return std::nullopt;
}

} // namespace kelvra
