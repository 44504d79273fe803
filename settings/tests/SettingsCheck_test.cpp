// What the settings file says wrongly, in the words of the error report and the start-up
// warnings; the lookup itself still finds nothing in each of these files.

#include "INIread.h"
#include "SettingsCheck.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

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

} // namespace

TEST(DescribeMissingKey, NamesTheLineThatHoldsTheKeyAndHowToWriteIt)
{
    const struct {
        const char* file;
        std::vector<const char*> says; // every one of these, in this order
    } cases[] = {
        {"[Default]\r\nCOM_PORT = 1\r\n",
         {"has no line COM_PORT=... in section [Default]: line 2, \"COM_PORT = 1\", has blanks around the name",
          "write it as:\nCOM_PORT=1\n"}},
        {"[Default]\r\n\tCOM_PORT=1\r\n", {"line 2, \"\tCOM_PORT=1\", has blanks", "as:\nCOM_PORT=1\n"}},
        {"[Default]\r\ncom_port =  12 \r\n", {"line 2", "as:\ncom_port=12 \n"}},
        {"COM_PORT=1\r\n[Default]\r\n",
         {"line 1, \"COM_PORT=1\", stands above the [Default] line", "in section [Default] as:\nCOM_PORT=1\n"}},
        {"[Default]\r\n[Remote]\r\nCOM_PORT=1\r\n", {"line 3", "under another section, [Remote] on line 2"}},
        {"[Default]\r\nUdp_Report=[::1]:13011\r\nCOM_PORT = 1\r\n",
         {"line 3", "below line 2, \"Udp_Report=[::1]:13011\", which holds \"[\" and so ends section [Default]",
          "and it has blanks", "as:\nCOM_PORT=1\n"}},
        {" [Default]\r\nCOM_PORT=1\r\n",
         {"under line 1, \" [Default]\", which is not read as the section line [Default]"}},
    };
    const test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = Write(folder, c.file);
        const auto value = ReadSetting(file, "Default", "COM_PORT");
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(value.value(), ""); // the lookup is what it was
        const std::string description = DescribeMissingKey(file, "Default", "COM_PORT");
        EXPECT_TRUE(description.starts_with(file.string() + " has no line COM_PORT=... in section [Default]: "))
            << description;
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
