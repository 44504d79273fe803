/*
 * Wraps Qt's deflate output as gzip data and tells whether an Accept-Encoding value permits it. A
 * CRC table built at compile time drives the checksum, which goes with the input's size into the
 * trailer. Compression does not itself check acceptance.
 */
#include "Gzip.h"

#include <QByteArray>

#include <array>

namespace kelvra
{
namespace
{

// Each entry is one byte value after eight shift steps, low bit first. For n = 128, seven shifts
// leave 1 and the eighth yields 0xEDB88320.
constexpr std::array<std::uint32_t, 256> CrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// Lowest byte first, as gzip's trailer needs it: 0x12345678 goes out as 78 56 34 12.
void appendLittleEndian(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::uint32_t Crc32(std::string_view bytes)
{
    // The all-ones start and the final inversion both belong to gzip's CRC-32; empty input gives
    // 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = CrcTable[(c ^ static_cast<unsigned char>(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string Gzip(std::string_view bytes)
{
    // qCompress: the length (4 bytes, big-endian), then a zlib stream: a 2-byte header, the raw
    // deflate data, the Adler-32 (4 bytes). gzip wants the raw deflate data alone.
    const QByteArray zlib =
        qCompress(reinterpret_cast<const uchar*>(bytes.data()), static_cast<qsizetype>(bytes.size()), 9);
    // The explicit length is needed because the header holds zero bytes, where a plain C string
    // would end.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10); // deflate, no name nor time, best
    // Six bytes go from the front and four from the back: a 30-byte result leaves 20.
    out.append(zlib.constData() + 6, static_cast<std::size_t>(zlib.size() - 10));
    appendLittleEndian(out, Crc32(bytes));
    appendLittleEndian(out, static_cast<std::uint32_t>(bytes.size()));
    return out;
}

bool AcceptsGzip(std::string_view acceptEncoding)
{
    // A refused entry does not end the search: "gzip;q=0, x-gzip" still returns true at its second
    // item.
    while (!acceptEncoding.empty()) {
        const auto comma = acceptEncoding.find(',');
        std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const auto semicolon = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semicolon));
        if (!equalsIgnoringCase(coding, "gzip") && !equalsIgnoringCase(coding, "x-gzip"))
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        const std::string_view q = trimmed(item.substr(semicolon + 1));
        // q=0, q=0.0, q=0.00 ... refuse it; anything else takes it.
        if (!(q.starts_with("q=0") && q.substr(3).find_first_not_of(".0") == std::string_view::npos))
            return true;
    }
    return false;
}

} // namespace kelvra
