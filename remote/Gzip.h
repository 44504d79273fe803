#pragma once
// gzip (RFC 1952) for the web page's answers: Qt's zlib deflate (qCompress) in the gzip wrapper
// that browsers take as Content-Encoding: gzip. Qt keeps its zlib to itself, and the Windows build
// has no other, so the wrapper's CRC-32 is computed here.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra
{

[[nodiscard]] std::uint32_t Crc32(std::string_view bytes);
[[nodiscard]] std::string Gzip(std::string_view bytes);
// Whether an Accept-Encoding value takes gzip (listed, and not with q=0).
[[nodiscard]] bool AcceptsGzip(std::string_view acceptEncoding);

} // namespace kelvra
