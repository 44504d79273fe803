// Misspelt keys: which known key an unknown one resembles, and which lines of a settings text are
// warned of.

#include "KeySpelling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvra;

namespace
{

// The console's keys, in the order it declares them.
std::vector<std::string> Known()
{
    std::vector<std::string> keys{"COM_PORT", "Mini_Okno", "Auto_Start"};
    for (int n = 1; n <= 30; ++n) {
        keys.push_back("Mem_" + std::to_string(n));
        keys.push_back("Mem_" + std::to_string(n) + "_a");
    }
    for (const char* key : {"Net_Port", "Net_Bind", "Udp_Port", "Udp_Bind", "Udp_Rotor", "Udp_Report", "Web_Port",
                            "Web_Bind", "Web_Password", "Web_Hosts", "Reopen_Port"})
        keys.emplace_back(key);
    return keys;
}

} // namespace

TEST(SpellingDistance, CountsInsertionsRemovalsChangesAndSwapsWhateverTheCase)
{
    const struct {
        const char* a;
        const char* b;
        std::size_t distance;
    } cases[] = {
        {"COM_PORT", "com_port", 0},
        {"COM_PORT", "COMPORT", 1},
        {"COM_PORT", "COM_PORTS", 1},
        {"COM_PORT", "COM_PART", 1},
        {"Web_Password", "Web_Passwrod", 1},
        {"Auto_Start", "Atuo_Strat", 2},
        {"Mem_1", "", 5},
        {"", "", 0},
        {"Mem_1_a", "Mem_1", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpellingDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(SpellingDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(ResembledKey, NamesTheNearestKnownKeyWithinTwoEdits)
{
    const auto known = Known();
    const struct {
        const char* key;
        const char* meant; // nullptr: no warning
    } cases[] = {
        {"Web_Passwort", "Web_Password"},
        {"web_passwort", "Web_Password"},
        {"ComPort", "COM_PORT"},
        {"COM_PROT", "COM_PORT"},
        {"AutoStart", "Auto_Start"},
        {"Mini_Okon", "Mini_Okno"},
        {"Reopen_Ports", "Reopen_Port"},
        {"Udp_Reports", "Udp_Report"},
        {"Net_Prot", "Net_Port"},
        {"Mem_1a", "Mem_1_a"},  // as near Mem_1 as Mem_1_a, and the longer is meant
        {"Mem_3_", "Mem_3_a"},  // the same
        {"Mem_7_b", "Mem_7_a"}, // nearer than Mem_7
        {"Mem_01", "Mem_1"},    // the same number
        {"MEM_012_A", "Mem_12_a"},
        {"Mem_31", nullptr},     // another number is another key, not Mem_3, Mem_30 or Mem_11
        {"Mem_11a", "Mem_11_a"}, // not Mem_1_a, nor Mem_11, as near but shorter
        {"COM_PORT", nullptr},   // known keys, in any case
        {"mem_12_A", nullptr},
        {"Web_Hosts", nullptr},
        {"Callsign", nullptr}, // far from every known key
        {"Web_Pass", nullptr}, // four edits
        {"COM", nullptr},
        {"Port", nullptr},
    };
    for (const auto& c : cases) {
        const auto meant = ResembledKey(c.key, known);
        if (c.meant)
            EXPECT_EQ(meant.value_or("(none)"), c.meant) << c.key;
        else
            EXPECT_FALSE(meant) << c.key << " resembles " << *meant;
    }
}

// Only key lines of the section the lookup reads are looked at; each is named by its line.
TEST(MisspeltKeyWarnings, OneForEachKeyLineOfTheSectionThatResemblesAKnownKey)
{
    const auto known = Known();
    const struct {
        const char* text;
        std::vector<std::string> warnings;
    } cases[] = {
        {"[Default]\r\nCOM_PORT=1\r\nWeb_Port=8080\r\nWeb_Passwort=secret\r\n",
         {"kelvra.ini line 4: the console knows no key Web_Passwort and does not read it; did you mean "
          "Web_Password?"}},
        {"[default]\r\nComPort = 3\r\nMem_1=Europe\r\nMem1_a=45\r\n",
         {"kelvra.ini line 2: the console knows no key ComPort and does not read it; did you mean COM_PORT?",
          "kelvra.ini line 4: the console knows no key Mem1_a and does not read it; did you mean Mem_1_a?"}},
        // Known keys with blanks around the name, far keys, lines without "=": nothing.
        {"[Default]\r\nCOM_PORT =1\r\n\tMem_2=x\r\nCallsign=SP9XYZ\r\nAuto_Strat\r\n=1\r\n", {}},
        // Above the section, under another section, after a line that ends it: not read as ours.
        {"Web_Passwort=a\r\n[Default]\r\nCOM_PORT=1\r\n[Other]\r\nComPort=2\r\n", {}},
        {"[Default]\r\nMem_1=Europe [EU]\r\nComPort=2\r\n[Default]\r\nAutoStart=1\r\n",
         {"kelvra.ini line 5: the console knows no key AutoStart and does not read it; did you mean Auto_Start?"}},
        // Lines ended by LF alone make one line, whose key is the first.
        {"[Default]\r\nComPort=1\nMini_Okno=1\n",
         {"kelvra.ini line 2: the console knows no key ComPort and does not "
          "read it; did you mean COM_PORT?"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MisspeltKeyWarnings(c.text, "Default", known, "kelvra.ini"), c.warnings);
    }
}
