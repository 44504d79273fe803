// The web page's request reader, from bytes alone: heads, limits, bodies in both framings, the
// Host rule and pipelined requests.

#include "HttpRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvra
{
namespace
{

// Feeds ParseHttpRequest whole byte strings, without sockets or timing, and checks what it makes
// of them. The helpers build requests whose framing is right unless a case breaks it, and
// outcome() folds the three possible results into one string, so that a case is just an input and
// an expected word. The later tests look inside a parsed request, walk through several requests in
// one buffer, and check FormValue, which decodes fields from both the query and the body.
const std::string Get = "GET /presets HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";

// Each header line in headers must bring its own CRLF, since only the blank line that ends the
// head is added here. No Content-Length is worked out from body, so a case can announce a length
// that does not match.
std::string post(const std::string& headers, const std::string& body)
{
    return "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

// The chunks go in as written, with sizes in hexadecimal and the closing zero chunk left to the
// caller, so a case can stop or go wrong at any byte.
std::string chunked(const std::string& chunks)
{
    return post("Transfer-Encoding: chunked\r\n", chunks);
}

// What the reader says of the input: "incomplete", "request" (all of it taken; "request N" when
// N bytes of it), or the status.
std::string outcome(const std::string& input)
{
    const HttpParseResult result = ParseHttpRequest(input);
    if (std::holds_alternative<HttpIncomplete>(result))
        return "incomplete";
    if (const auto* refusal = std::get_if<HttpRefusal>(&result))
        return std::to_string(refusal->status);
    // Checked last: std::get throws if the result is neither of the two handled above nor
    // HttpParsed. Bytes left over turn the outcome into "request N", which fails a case that
    // expects plain "request".
    const std::size_t taken = std::get<HttpParsed>(result).consumed;
    return taken == input.size() ? "request" : "request " + std::to_string(taken);
}

// One row of the table; what is printed when the row fails, as the inputs themselves can be
// thousands of bytes long.
struct Case {
    const char* what;
    std::string input;
    std::string expected;
};

TEST(HttpRequest, Outcomes)
{
    // A complete head of exactly `size` bytes.
    const auto headOf = [](std::size_t size) {
        // This start is 28 bytes and the closing CRLF CRLF 4, so the padding is size - 32 bytes. A
        // size below 32 would wrap the unsigned subtraction.
        const std::string start = "GET / HTTP/1.1\r\nHost: a\r\nX: ";
        return start + std::string(size - start.size() - 4, 'a') + "\r\n\r\n";
    };
    // Sizes in the chunked rows are hexadecimal: 1001 is 4097, one byte over 4 KB, and 11E1A300 is
    // 300000000. Both rows end right after the size line, so the refusal has to come before any
    // data of the chunk. The size line of 100 zeros has no CRLF and must give 400, not
    // "incomplete", or a client could keep it growing.
    const Case cases[] = {
        {"a plain GET", Get, "request"},
        {"half a head", Get.substr(0, 30), "incomplete"},
        {"nothing yet", "", "incomplete"},
        {"a blank line before the request", "\r\n" + Get, "request"},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", "request"},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", "400"},
        {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "400"},
        {"a bare LF", "GET / HTTP/1.1\nHost: a\r\n\r\n", "400"},
        {"a folded line", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", "400"},
        {"a blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", "400"},
        {"a control character", "GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n", "400"},
        {"an absolute target", "GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n", "400"},
        {"lower-case method", "get / HTTP/1.1\r\nHost: a\r\n\r\n", "400"},
        {"two blanks in the request line", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n", "400"},
        {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", "505"},
        {"not HTTP", "GET / SPDY\r\nHost: a\r\n\r\n", "400"},
        // The head's limit, decided from what is in, before more is read.
        {"a head of 8 KB", headOf(HttpHeadLimit), "request"},
        {"a head of 8 KB and a byte", headOf(HttpHeadLimit + 1), "431"},
        {"8 KB without the head's end", "GET / HTTP/1.1\r\nX: " + std::string(HttpHeadLimit, 'a'), "431"},
        {"a head over 8 KB, ended", "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(HttpHeadLimit, 'a') + "\r\n\r\n",
         "431"},
        {"too many header lines",
         [] {
             // Host and HttpHeaderLimit lines of X make one header line more than the limit.
             std::string head = "GET / HTTP/1.1\r\nHost: a\r\n";
             for (std::size_t i = 0; i < HttpHeaderLimit; ++i)
                 head += "X: 1\r\n";
             return head + "\r\n";
         }(),
         "431"},
        // Bodies by length.
        {"a short body", post("Content-Length: 5\r\n", "a=1&b"), "request"},
        {"a body still coming", post("Content-Length: 10\r\n", "a=1"), "incomplete"},
        {"4 KB of body", post("Content-Length: 4096\r\n", std::string(4096, 'x')), "request"},
        {"over 4 KB, refused from the head", post("Content-Length: 4097\r\n", ""), "413"},
        {"300 MB announced", post("Content-Length: 300000000\r\n", ""), "413"},
        {"a length with a sign", post("Content-Length: +5\r\n", "a=1&b"), "400"},
        {"two lengths", post("Content-Length: 1\r\nContent-Length: 1\r\n", "x"), "400"},
        {"length and chunked", post("Content-Length: 1\r\nTransfer-Encoding: chunked\r\n", "x"), "400"},
        {"gzip coding", post("Transfer-Encoding: gzip\r\n", ""), "501"},
        // Chunked bodies, with a running total.
        {"two chunks and the end", chunked("3\r\nabc\r\n2;x=1\r\nde\r\n0\r\n\r\n"), "request"},
        {"a trailer", chunked("1\r\na\r\n0\r\nX-T: 1\r\n\r\n"), "request"},
        {"chunks still coming", chunked("3\r\nab"), "incomplete"},
        {"a chunk over 4 KB, refused from its size line", chunked("1001\r\n"), "413"},
        {"small chunks past 4 KB", chunked([] {
             // 400 is hexadecimal for 1024. Four chunks come to exactly 4096 bytes and the fifth
             // to 5120, so no single chunk is too big and only the running total can refuse them.
             std::string chunks;
             for (int i = 0; i < 5; ++i)
                 chunks += "400\r\n" + std::string(1024, 'x') + "\r\n";
             return chunks;
         }()),
         "413"},
        {"a 300 MB chunk", chunked("11E1A300\r\n"), "413"},
        {"one-byte chunks past the framing's limit", chunked([] {
             // Each turn adds 57 bytes on the wire for one byte of body, the rest being the
             // extension and line ends. This reaches the limit on framing, which the count of
             // decoded bytes alone would not notice in time.
             std::string chunks;
             while (chunks.size() < HttpBodyWireLimit)
                 chunks += "1;" + std::string(50, 'e') + "\r\nx\r\n";
             return chunks;
         }()),
         "413"},
        {"a size that is no number", chunked("zz\r\n"), "400"},
        {"a chunk longer than its size", chunked("1\r\nab\r\n0\r\n\r\n"), "400"},
        {"an endless size line", chunked(std::string(100, '0')), "400"},
    };
    // EXPECT_EQ lets the loop go on after a failure, so one run shows each row that fails.
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.input), c.expected) << c.what;
}

TEST(HttpRequest, WhatARequestSays)
{
    // The query stays encoded until FormValue reads it: %33 is the digit 3, so 12%33 gives 123.
    // The header name is sent as HOST and asked for as "host", and Close is found as the second
    // item of its list, whatever its case.
    const auto result = ParseHttpRequest(
        "POST /start?target=12%33 HTTP/1.1\r\nHOST: a\r\nConnection: keep-alive, Close\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(std::holds_alternative<HttpParsed>(result));
    const HttpRequest& request = std::get<HttpParsed>(result).request;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/start");
    EXPECT_EQ(FormValue(request.query, "target"), "123");
    EXPECT_EQ(request.header("host"), "a");
    EXPECT_TRUE(request.wantsClose);

    // The field's name is split between chunks of 3 and 13 bytes (D in hexadecimal), so it is
    // found only if the chunks are joined without their framing. The joined a+b%2Bc then decodes
    // to "a b+c": a plus is a blank, an escaped plus stays one.
    const auto body = ParseHttpRequest(chunked("3\r\npas\r\nD\r\nsword=a+b%2Bc\r\n0\r\n\r\n"));
    ASSERT_TRUE(std::holds_alternative<HttpParsed>(body));
    EXPECT_EQ(FormValue(std::get<HttpParsed>(body).request.body, "password"), "a b+c");
    EXPECT_FALSE(std::get<HttpParsed>(body).request.wantsClose);
}

// Requests sent in one segment are read one after the other, each from where the one before
// ended; a refusal among them says nothing of what came before.
TEST(HttpRequest, Pipelined)
{
    const std::string stream =
        Get + post("Content-Length: 3\r\n", "a=1") + "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n";
    // A view into stream, which must outlive it; taking a request off moves only the view's start.
    std::string_view rest = stream;
    std::vector<std::string> seen;
    for (;;) {
        const auto result = ParseHttpRequest(rest);
        if (const auto* parsed = std::get_if<HttpParsed>(&result)) {
            seen.push_back(parsed->request.method + " " + parsed->request.path);
            // The next request begins right after the bytes this one used. A consumed of zero
            // would keep the loop on the same request for ever.
            rest.remove_prefix(parsed->consumed);
            continue;
        }
        if (const auto* refusal = std::get_if<HttpRefusal>(&result))
            seen.push_back(std::to_string(refusal->status));
        // Reached on a refusal or on incomplete input. Here it is the third request, refused with
        // 400 for its two Hosts, so there is no further start to read from.
        break;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"GET /presets", "POST /login", "400"}));
}

TEST(HttpForm, DecodesOneField)
{
    // An empty string means the field is there without a value; nullopt means it is missing or its
    // escape is broken. Names are decoded before they are compared (%77 is w) and must match
    // whole, only the first = divides name from value, and the first of two equal fields wins.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"password=a%20b+c", "a b c"},
        {"x=1&password=%C5%BC%c3%b3%C5%82w", "\xC5\xBC\xC3\xB3\xC5\x82w"},
        {"password=&x=1", ""},
        {"password", ""},
        {"pass%77ord=x", "x"},
        {"password=a=b", "a=b"},
        {"password=1&password=2", "1"},
        {"password=%4", std::nullopt},
        {"password=%zz", std::nullopt},
        {"passwords=x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [form, value] : cases)
        EXPECT_EQ(FormValue(form, "password"), value) << form;
}

} // namespace
} // namespace kelvra
