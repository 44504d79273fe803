/*
 * Checks whether bytes form well-formed UTF-8 and turns settings values into UTF-8 text. The check
 * takes its input in chunks and keeps its state between them; the conversion takes one whole value
 * and the encoding already decided for it. UTF-8 values are copied unchanged, while others go
 * through the system code page on Windows and through Windows-1250 elsewhere.
 */
#include "SettingsText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace kelvra
{

// A character may be split between two calls, as m_pending and the bounds carry over. Once m_valid
// is false, later bytes are ignored. Input that stops inside a character leaves m_pending above
// zero with m_valid still true.
void Utf8Check::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        if (!m_valid)
            return;
        const auto b = static_cast<unsigned char>(c);
        if (m_pending > 0) {
            // The narrowed bounds hold for the second byte only, so they are widened again here:
            // E0 80 fails because 80 is below A0, while E0 A0 80 passes.
            m_valid = b >= m_low && b <= m_high;
            m_low = 0x80;
            m_high = 0xBF;
            --m_pending;
            continue;
        }
        if (b < 0x80)
            continue;
        if (b >= 0xC2 && b <= 0xDF) {
            m_pending = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_pending = 2;
            if (b == 0xE0)
                m_low = 0xA0; // no overlong form
            if (b == 0xED)
                m_high = 0x9F; // no surrogate
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_pending = 3;
            if (b == 0xF0)
                m_low = 0x90;
            if (b == 0xF4)
                m_high = 0x8F; // nothing above U+10FFFF
        } else {
            m_valid = false;
        }
    }
}

namespace
{

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD

#ifdef _WIN32
std::string fromCodePage(std::string_view value)
{
    const int size = static_cast<int>(value.size());
    // Called without a buffer, it returns the length needed. An empty value gives 0 here and ends
    // as an empty string.
    const int wide = MultiByteToWideChar(CP_ACP, 0, value.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, value.data(), size, text.data(), wide);
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data(), narrow, nullptr, nullptr);
    return out;
}
#else
// glibc's converter; the five bytes Windows-1250 leaves unassigned become U+FFFD.
std::string fromCodePage(std::string_view value)
{
    const iconv_t converter = ::iconv_open("UTF-8", "WINDOWS-1250");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::string(value);
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(value.data()); // iconv's interface; it does not write there
    std::size_t left = value.size();
    while (left > 0) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &left, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        // E2BIG only means that buffer is full: 300 ASCII bytes come out as 256, then 44.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += Replacement; // a byte without a character: one of the five, taken alone
            ++in;
            --left;
        }
    }
    ::iconv_close(converter);
    return out;
}
#endif

} // namespace

std::string SettingsValueText(std::string_view value, SettingsEncoding encoding)
{
    if (encoding == SettingsEncoding::Utf8)
        return std::string(value);
    return fromCodePage(value);
}

} // namespace kelvra
