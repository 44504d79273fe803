// What the settings file says wrongly, in the words of the error report and the start-up
// warnings; the lookup itself still finds nothing in each of these files.

#include "INIread.h"
#include "SettingsCheck.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kelvra;
namespace fs = std::filesystem;

namespace
{

fs::path Write(const test::TempFolder& folder, std::string_view content)
{
    folder.write(std::string(SettingsFile), content);
    return SettingsPath(folder.path());
}

// Notepad's "Unicode": UTF-16 LE with its byte-order mark.
std::string Utf16le(std::string_view ascii)
{
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The same with any letters, from UTF-16 text.
std::string Utf16le(std::u16string_view text)
{
    std::string out = "\xFF\xFE";
    for (const char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

} // namespace

TEST(DescribeMissingKey, NamesTheLineThatHoldsTheKeyAndHowToWriteIt)
{
    const struct {
        std::string file;
        const char* start;             // after the path
        std::vector<const char*> says; // every one of these, in this order
    } cases[] = {
        {"[Default]\r\nCOM_PORT = 1\r\n",
         " has no line COM_PORT=... in section [Default]: ",
         {"line 2, \"COM_PORT = 1\", has blanks around the name", "write it as:\nCOM_PORT=1\n"}},
        {"[Default]\r\n\tCOM_PORT=1\r\n",
         " has no line COM_PORT=... in section [Default]: ",
         {"line 2, \"\tCOM_PORT=1\", has blanks", "as:\nCOM_PORT=1\n"}},
        {"[Default]\r\ncom_port =  12 \r\n",
         " has no line COM_PORT=... in section [Default]: ",
         {"line 2", "as:\ncom_port=12 \n"}},
        {"COM_PORT=1\r\n[Default]\r\n",
         " has no line COM_PORT=... in section [Default]: ",
         {"line 1, \"COM_PORT=1\", stands above the [Default] line (line 2)",
          "put [Default] on a line of its own above the keys", "read:\n[Default]\nCOM_PORT=1\n"}},
        {"[Default]\r\n[Remote]\r\nCOM_PORT=1\r\n",
         " has no line COM_PORT=... in section [Default]: ",
         {"line 3", "under another section, [Remote] on line 2"}},
        {"[Default]\r\nUdp_Report=[::1]:13011\r\nCOM_PORT = 1\r\n",
         " has no line COM_PORT=... in section [Default]: ",
         {"line 3", "below line 2, \"Udp_Report=[::1]:13011\", which holds \"[\" and so ends section [Default]",
          "and it has blanks", "as:\nCOM_PORT=1\n"}},
        {" [Default]\r\nCOM_PORT=1\r\n",
         " has no line COM_PORT=... in section [Default]: ",
         {"under line 1, \" [Default]\", which is not read as the section line [Default]"}},
        // Notepad's "UTF-8 with BOM" and "Unicode": the encoding is named, not line 1.
        {"\xEF\xBB\xBF[Default]\r\nCOM_PORT=3\r\n",
         " starts with a byte-order mark (Notepad's encoding \"UTF-8 with BOM\")",
         {"COM_PORT is not found", "\"UTF-8\" (without BOM) or \"ANSI\"", "with this command", ":\n"}},
        {Utf16le("[Default]\r\nCOM_PORT=3\r\n"),
         " is saved as UTF-16 (Notepad's encoding \"Unicode\"",
         {"COM_PORT is not found", "\"UTF-8\" (without BOM) or \"ANSI\"", "with this command", ":\n"}},
    };
    const test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = Write(folder, c.file);
        const auto value = ReadSetting(file, "Default", "COM_PORT");
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(value.value(), ""); // the lookup is what it was
        const std::string description = DescribeMissingKey(file, "Default", "COM_PORT");
        EXPECT_TRUE(description.starts_with(file.string() + c.start)) << description;
        std::size_t at = 0;
        for (const char* part : c.says) {
            at = description.find(part, at);
            EXPECT_NE(at, std::string::npos) << "no \"" << part << "\" in order in: " << description;
        }
    }
    // No line that holds the key at all: the plain sentence.
    for (const char* file : {"[Default]\r\nCOM_PORTS = 1\r\n", "[Default]\r\nCOM_PORT\r\n", ""}) {
        const fs::path path = Write(folder, file);
        EXPECT_EQ(DescribeMissingKey(path, "Default", "COM_PORT"),
                  path.string() + " has no line COM_PORT=... in section [Default]");
    }
    // A file start-up has just made, as the lookup makes a missing one.
    const fs::path made = Write(folder, "");
    EXPECT_EQ(DescribeMissingKey(made, "Default", "COM_PORT", SettingsFileWas::Created),
              "The settings file " + made.string() +
                  " did not exist and was created empty, so it has no line COM_PORT=... in section [Default]");
}

// Keys with no [Default] line above them, in files as Notepad saves them (CR LF; UTF-8, UTF-8
// with BOM, UTF-16 LE): the report asks for the section's line and shows the first lines as they
// should read, the file's own letters as written.
TEST(DescribeMissingKey, AsksForTheSectionLineAboveTheKeys)
{
    const std::string noSection = "COM_PORT=3\r\nMem_1=P\xC3\xB3\xC5\x82noc\r\nMem_1_a=0\r\nMem_2=Wsch\xC3\xB3\x64\r\n";
    const std::string noSectionRead =
        "put [Default] on a line of its own above the keys, so that the first lines of the "
        "file read:\n[Default]\nCOM_PORT=3\nMem_1=P\xC3\xB3\xC5\x82noc\nMem_1_a=0\n...\n";
    const std::string inNoSection = "line 1, \"COM_PORT=3\", is in no section: the file has no [Default] line, and a "
                                    "key is read only below that line; ";
    const struct {
        const char* name;
        std::string file;
        std::string start; // after the path
        std::string end;
    } cases[] = {
        {"no [Default] line", noSection, " has no line COM_PORT=... in section [Default]: " + inNoSection,
         noSectionRead},
        {"[Default] below the keys, a comment above them",
         "; KELVRA\r\nCOM_PORT=3\r\nMem_1=P\xC3\xB3\xC5\x82noc\r\n[Default]\r\nMem_1_a=0\r\n",
         " has no line COM_PORT=... in section [Default]: line 2, \"COM_PORT=3\", stands above the [Default] line "
         "(line 4) and so belongs to no section; ",
         "read:\n; KELVRA\n[Default]\nCOM_PORT=3\nMem_1=P\xC3\xB3\xC5\x82noc\nMem_1_a=0\n"},
        {"under another section", "[Settings]\r\nCOM_PORT=3\r\n",
         " has no line COM_PORT=... in section [Default]: line 2, \"COM_PORT=3\", stands under another section, "
         "[Settings] on line 1; and the file has no [Default] line; ",
         "read:\n[Settings]\n[Default]\nCOM_PORT=3\n"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + noSection,
         " starts with a byte-order mark (Notepad's encoding \"UTF-8 with BOM\"), which is read as part of line 1, "
         "so that [Default] cannot open the section there.",
         "\nBesides, " + inNoSection + noSectionRead},
        {"UTF-16 LE", Utf16le(u"COM_PORT=3\r\nMem_1=P\u00F3\u0142noc\r\nMem_1_a=0\r\nMem_2=Wsch\u00F3d\r\n"),
         " is saved as UTF-16", "\nBesides, " + inNoSection + noSectionRead},
    };
    const test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Write(folder, c.file);
        const auto value = ReadSetting(file, "Default", "COM_PORT");
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(value.value(), "");
        const std::string description = DescribeMissingKey(file, "Default", "COM_PORT");
        EXPECT_TRUE(description.starts_with(file.string() + c.start)) << description;
        EXPECT_TRUE(description.ends_with(c.end)) << description;
    }
    // At start-up, one warning for all the keys above the section's line.
    const std::vector<std::string> known{"COM_PORT", "Mem_1", "Mem_1_a", "Net_Port"};
    const fs::path file = Write(folder, noSection);
    const auto warnings = SettingsWarnings(file, "Default", known);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.front(),
              file.string() + ": COM_PORT, Mem_1, Mem_1_a will not be read: " + inNoSection + noSectionRead);
}

// The command that the description of a byte-order mark gives, run as it stands, makes a file
// the lookup reads; the warnings at start-up say the same, once.
TEST(DescribeMissingKey, ByteOrderMarkComesWithACommandThatRemovesIt)
{
    const test::TempFolder folder;
    for (const std::string& content :
         {std::string("\xEF\xBB\xBF[Default]\r\nCOM_PORT=3\r\n"), Utf16le("[Default]\r\nCOM_PORT=3\r\n")}) {
        SCOPED_TRACE(content);
        const fs::path file = Write(folder, content);
        const std::vector<std::string> known{"COM_PORT", "Mem_1"};
        const auto warnings = SettingsWarnings(file, "Default", known);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings.front().find("no key of section [Default] is read"), std::string::npos) << warnings.front();

        const std::string description = DescribeMissingKey(file, "Default", "COM_PORT");
        // Not the line the user cannot see, nor the key line the user already has.
        EXPECT_EQ(description.find("not read as the section line"), std::string::npos) << description;
        EXPECT_EQ(description.find("COM_PORT=3"), std::string::npos) << description;
        const std::size_t start = description.find(":\n");
        ASSERT_NE(start, std::string::npos) << description;
        const std::string command = description.substr(start + 2, description.find('\n', start + 2) - start - 2);
        EXPECT_NE(command.find(file.string()), std::string::npos) << command;
#ifndef _WIN32
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto value = ReadSetting(file, "Default", "COM_PORT");
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(value.value(), "3") << "after " << command;
#endif
    }
}

TEST(SettingsWarnings, NameTheLineThatEndsTheSectionAndTheKeysLost)
{
    const std::vector<std::string> known{"COM_PORT", "Udp_Report", "Udp_Rotor", "Net_Port", "Auto_Start", "Mem_1"};
    const test::TempFolder folder;

    const fs::path file = Write(folder, "[Default]\r\nCOM_PORT=1\r\nUdp_Report=[::1]:13011\r\nUdp_Rotor=Tower\r\n"
                                        "Net_Port=4533\r\n");
    const auto bracket = SettingsWarnings(file, "Default", known);
    ASSERT_EQ(bracket.size(), 1u);
    EXPECT_EQ(bracket.front(), file.string() +
                                   " line 3, \"Udp_Report=[::1]:13011\", holds \"[\" and so ends section [Default]; "
                                   "the keys below it will not be read: Udp_Rotor, Net_Port");

    const auto blanks =
        SettingsWarnings(Write(folder, "[Default]\r\nCOM_PORT=1\r\nAuto_Start = 1\r\n"), "Default", known);
    ASSERT_EQ(blanks.size(), 1u);
    EXPECT_NE(blanks.front().find("Auto_Start will not be read: line 3"), std::string::npos) << blanks.front();
    EXPECT_TRUE(blanks.front().ends_with("as:\nAuto_Start=1\n")) << blanks.front();

    // A line with "[" that the section's own line follows again loses nothing; nor does one
    // below every key, nor a key the lookup finds higher up.
    for (const char* fine : {"[Default]\r\n; see [notes]\r\n[Default]\r\nNet_Port=4533\r\n",
                             "[Default]\r\nCOM_PORT=1\r\n[Other]\r\nx=1\r\n",
                             "[Default]\r\nNet_Port=1\r\n[Other]\r\nNet_Port=2\r\n", "[Default]\r\nCOM_PORT=1\r\n"})
        EXPECT_EQ(SettingsWarnings(Write(folder, fine), "Default", known), std::vector<std::string>{}) << fine;

    // A missing file gives no warning and is not made.
    const fs::path none = SettingsPath(folder.path() / "nowhere");
    EXPECT_TRUE(SettingsWarnings(none, "Default", known).empty());
    EXPECT_FALSE(fs::exists(none));
}
