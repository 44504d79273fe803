#pragma once
// How the bytes of kelvra.ini become text. A file that is valid UTF-8 is taken as UTF-8, which is
// what Notepad saves by default now; any other file as the platform's 8-bit code page: on Windows
// the ANSI code page, on Linux Windows-1250, the code page of the Polish Windows on which the
// controller's users wrote their files. A file of ASCII alone reads the same either way. The
// grammar compares ASCII only, so it does not depend on this.

#include <string>
#include <string_view>

namespace kelvra
{

enum class SettingsEncoding { Utf8, CodePage };

// Whether a text fed in pieces is valid UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF), a sequence split between two pieces included.
class Utf8Check
{
public:
    void feed(std::string_view bytes);
    // At the end of the text: a sequence left unfinished makes it invalid.
    [[nodiscard]] bool valid() const { return m_valid && m_pending == 0; }
    // Already invalid, whatever follows.
    [[nodiscard]] bool broken() const { return !m_valid; }

private:
    bool m_valid = true;
    int m_pending = 0;          // continuation bytes still to come
    unsigned char m_low = 0x80; // the range the next continuation byte must lie in
    unsigned char m_high = 0xBF;
};

// A value of the file as UTF-8.
[[nodiscard]] std::string SettingsValueText(std::string_view value, SettingsEncoding encoding);

} // namespace kelvra
