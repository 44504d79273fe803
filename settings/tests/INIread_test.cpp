#include "INIread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace kelvra;
namespace fs = std::filesystem;

namespace
{

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kelvra-settings-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    [[nodiscard]] const fs::path& path() const { return m_path; }
    [[nodiscard]] fs::path write(const std::string& content) const
    {
        const fs::path file = SettingsPath(m_path);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    fs::path m_path;
};

std::string lookup(const fs::path& file, std::string_view key)
{
    const auto result = ReadSetting(file, "Default", key);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.failure().description);
    return result.ok() ? result.value() : "<failed>";
}

struct GrammarCase {
    const char* name;
    std::string file;
    const char* key;
    std::string expected;
};

void PrintTo(const GrammarCase& c, std::ostream* out)
{
    *out << c.name;
}

class Grammar : public testing::TestWithParam<GrammarCase>
{
};

TEST_P(Grammar, FindsExactlyWhatTheLineRulesAllow)
{
    const TempFolder folder;
    EXPECT_EQ(lookup(folder.write(GetParam().file), GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, Grammar,
    testing::Values(
        GrammarCase{"Plain", "[Default]\r\nCOM_PORT=1\r\n", "COM_PORT", "1"},
        GrammarCase{"SectionCapitals", "[DEFAULT]\r\nCOM_PORT=2\r\n", "COM_PORT", "2"},
        GrammarCase{"SectionSmall", "[default]\r\nCOM_PORT=2\r\n", "COM_PORT", "2"},
        GrammarCase{"SectionBlankInside", "[ Default]\r\nCOM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"SectionBlankAfter", "[Default] \r\nCOM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"SectionTabAfter", "[Default]\t\r\nCOM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"SectionWithComment", "[Default] ; main\r\nCOM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"OtherSectionCloses", "[Default]\r\n[Other]\r\nCOM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"BracketInValueCloses", "[Default]\r\nMem_1=[QRZ]\r\nCOM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"BracketInValueNotFound", "[Default]\r\nMem_1=[QRZ]\r\n", "Mem_1", ""},
        GrammarCase{"CommentWithBracketCloses", "[Default]\r\n; see [notes]\r\nCOM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"CommentSkipped", "[Default]\r\n; port below\r\nCOM_PORT=2\r\n", "COM_PORT", "2"},
        GrammarCase{"BlankBeforeKey", "[Default]\r\n COM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"BlankBeforeEquals", "[Default]\r\nCOM_PORT =2\r\n", "COM_PORT", ""},
        GrammarCase{"BlankAfterEqualsKept", "[Default]\r\nCOM_PORT= 3\r\n", "COM_PORT", " 3"},
        GrammarCase{"ValueVerbatim", "[Default]\r\nMem_1=  Ja=pan ; JA \r\n", "Mem_1", "  Ja=pan ; JA "},
        GrammarCase{"KeyAnyCase", "[Default]\r\ncom_port=4\r\n", "COM_PORT", "4"},
        GrammarCase{"ValueKeepsCase", "[Default]\r\nmem_1=New York\r\n", "MEM_1", "New York"},
        GrammarCase{"LongerKeyNotConfused", "[Default]\r\nMem_10=x\r\nMem_1_a=y\r\nMem_1=z\r\n", "Mem_1", "z"},
        GrammarCase{"AboveFirstSection", "COM_PORT=5\r\n[Default]\r\n", "COM_PORT", ""},
        GrammarCase{"FirstMatchWins", "[Default]\r\nCOM_PORT=1\r\nCOM_PORT=2\r\n", "COM_PORT", "1"},
        GrammarCase{"LaterCopyOfSection", "[Default]\r\nA=1\r\n[Other]\r\nCOM_PORT=9\r\n[Default]\r\nCOM_PORT=3\r\n",
                    "COM_PORT", "3"},
        GrammarCase{"EmptyValue", "[Default]\r\nCOM_PORT=\r\n", "COM_PORT", ""},
        GrammarCase{"LfOnlyIsOneLine", "[Default]\nCOM_PORT=1\nMini_Okno=1\n", "COM_PORT", ""},
        GrammarCase{"LfStaysInValue", "[Default]\r\nMem_1=a\nb\r\n", "Mem_1", "a\nb"},
        GrammarCase{"CrAloneEndsLine", "[Default]\rCOM_PORT=6\r", "COM_PORT", "6"},
        GrammarCase{"LastLineWithoutEnd", "[Default]\r\nCOM_PORT=7", "COM_PORT", "7"},
        GrammarCase{"ByteOrderMarkBlocksFirstLine", "\xEF\xBB\xBF[Default]\r\nCOM_PORT=1\r\n", "COM_PORT", ""},
        GrammarCase{"ByteOrderMarkThenSectionAgain", "\xEF\xBB\xBF[Default]\r\n[Default]\r\nCOM_PORT=1\r\n", "COM_PORT",
                    "1"},
        GrammarCase{"NulBytesInValue", std::string("[Default]\r\nMem_1=a\0b\r\n", 20), "Mem_1", std::string("a\0b", 3)},
        GrammarCase{"Latin2ValueBytes", "[Default]\r\nMem_1=\xA3\xF3\x64\xBC\r\n", "Mem_1", "\xA3\xF3\x64\xBC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSetting, MissingFileIsCreatedEmpty)
{
    const TempFolder folder;
    const fs::path file = SettingsPath(folder.path());
    ASSERT_FALSE(fs::exists(file));
    EXPECT_EQ(lookup(file, "COM_PORT"), "");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(lookup(file, "Mem_1"), "");
}

TEST(ReadSetting, LeavesContentAndPermissionsAlone)
{
    const TempFolder folder;
    const std::string content = "[Default]\r\nCOM_PORT=1\r\n";
    const fs::path file = folder.write(content);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(lookup(file, "COM_PORT"), "1"); // a read-only file is read normally
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::group_read);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

TEST(ReadSetting, FileSystemErrorsNameThePath)
{
    const TempFolder folder;
    const fs::path inMissingFolder = SettingsPath(folder.path() / "nowhere");
    const fs::path isFolder = folder.path() / "dir";
    fs::create_directory(isFolder);
    for (const fs::path& path : {inMissingFolder, isFolder, SettingsPath("/proc")}) {
        const auto result = ReadSetting(path, "Default", "COM_PORT");
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_NE(result.failure().number, 0);
        EXPECT_NE(result.failure().description.find(path.string()), std::string::npos) << result.failure().description;
    }
}

TEST(ReadSetting, MissingKeyIsExplained)
{
    const TempFolder folder;
    const fs::path file = folder.write("[Default]\nCOM_PORT=1\n");
    const std::string lfOnly = DescribeMissingKey(file, "Default", "COM_PORT");
    EXPECT_NE(lfOnly.find(file.string()), std::string::npos);
    EXPECT_NE(lfOnly.find("COM_PORT"), std::string::npos);
    EXPECT_NE(lfOnly.find("CR LF"), std::string::npos);
    (void)folder.write("[Default]\r\n");
    EXPECT_EQ(DescribeMissingKey(file, "Default", "COM_PORT").find("CR LF"), std::string::npos);
}

TEST(ReadSetting, SeparatorIsAddedUnconditionally)
{
    EXPECT_EQ(SettingsPath("/opt/kelvra").string(), "/opt/kelvra/kelvra.ini");
    EXPECT_EQ(SettingsPath("/").string(), "//kelvra.ini");
}

TEST(ReadSetting, SurvivesHostileFiles)
{
    const TempFolder folder;
    std::mt19937 random(7);
    std::string noise(1 << 16, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string longLine = "[Default]\r\nMem_1=" + std::string(10'000'000, 'x') + "\r\nCOM_PORT=1";
    std::string joined = "[Default]";
    for (int i = 0; i < 100'000; ++i)
        joined += "\nMem_" + std::to_string(i) + "=x";
    for (const std::string& content : {std::string(), noise, longLine, joined}) {
        const fs::path file = folder.write(content);
        EXPECT_TRUE(ReadSetting(file, "Default", "Mem_1").ok());
    }
    EXPECT_EQ(lookup(folder.write(longLine), "COM_PORT"), "1");
    EXPECT_EQ(lookup(folder.write(longLine), "Mem_1").size(), 10'000'000u);
}

} // namespace
