// How the bytes of kelvra.ini become text: UTF-8 when the whole file is valid UTF-8, the 8-bit
// code page otherwise (Windows-1250 on Linux, the ANSI code page on Windows).

#include "INIread.h"
#include "SettingsText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace kelvra;

namespace
{

// "Północ / Łódź" in the two encodings a Polish user's Notepad saves.
const std::string PolishUtf8 = "P\xC3\xB3\xC5\x82noc / \xC5\x81\xC3\xB3"
                               "d\xC5\xBA";
const std::string PolishCp1250 = "P\xF3\xB3noc / \xA3\xF3"
                                 "d\x9F";

TEST(Utf8Check, TakesUtf8AndNothingElseWhereverThePiecesEnd)
{
    const struct {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ASCII", "[Default]\r\nCOM_PORT=1\r\n", true},
        {"Polish letters", PolishUtf8, true},
        {"four-byte sequence", "\xF0\x9F\x93\xA1", true},
        {"Windows-1250", PolishCp1250, false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"sequence cut at the end", "ok \xC5", false},
        {"continuation alone", "\x82", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Utf8Check whole;
        whole.feed(c.bytes);
        EXPECT_EQ(whole.valid(), c.valid);
        Utf8Check bytewise;
        for (const char b : c.bytes)
            bytewise.feed(std::string_view(&b, 1));
        EXPECT_EQ(bytewise.valid(), c.valid);
    }
}

TEST(SettingsEncoding, TheWholeFileDecides)
{
    const test::TempFolder folder;
    const auto encodingOf = [&](const std::string& content) {
        folder.write(std::string(SettingsFile), content);
        return ReadSettingsEncoding(SettingsPath(folder.path()));
    };
    EXPECT_EQ(encodingOf("[Default]\r\nMem_1=" + PolishUtf8 + "\r\n"), SettingsEncoding::Utf8);
    EXPECT_EQ(encodingOf("[Default]\r\nMem_1=" + PolishCp1250 + "\r\n"), SettingsEncoding::CodePage);
    // UTF-8 in one value, a code page byte far below: the file is not UTF-8.
    EXPECT_EQ(encodingOf("[Default]\r\nMem_1=" + PolishUtf8 + "\r\n" + std::string(200'000, 'x') + "\xB3\r\n"),
              SettingsEncoding::CodePage);
    // A sequence across the lookup's 64 KiB blocks.
    EXPECT_EQ(encodingOf(std::string(64 * 1024 - 2, 'x') + PolishUtf8), SettingsEncoding::Utf8);
}

TEST(SettingsValueText, Utf8AsItIsAndTheCodePageConverted)
{
    EXPECT_EQ(SettingsValueText(PolishUtf8, SettingsEncoding::Utf8), PolishUtf8);
    EXPECT_EQ(SettingsValueText("COM3 = ok", SettingsEncoding::CodePage), "COM3 = ok");
#ifdef _WIN32
    // The ANSI code page: run.sh runs these once under the prefix's own and once under a Polish
    // one, which it names in KELVRA_ANSI_CODE_PAGE.
    if (const char* wanted = std::getenv("KELVRA_ANSI_CODE_PAGE")) {
        ASSERT_EQ(std::to_string(GetACP()), wanted);
    }
    const std::string expected = GetACP() == 1250   ? PolishUtf8
                                 : GetACP() == 1252 ? "P\xC3\xB3\xC2\xB3noc / \xC2\xA3\xC3\xB3"
                                                      "d\xC5\xB8"
                                                    : "";
    ASSERT_FALSE(expected.empty()) << "an ANSI code page this test does not know: " << GetACP();
    EXPECT_EQ(SettingsValueText(PolishCp1250, SettingsEncoding::CodePage), expected) << "code page " << GetACP();
#else
    EXPECT_EQ(SettingsValueText(PolishCp1250, SettingsEncoding::CodePage), PolishUtf8);
    // The five bytes Windows-1250 leaves unassigned.
    EXPECT_EQ(SettingsValueText("a\x81z", SettingsEncoding::CodePage), "a\xEF\xBF\xBDz");
#endif
}

} // namespace
