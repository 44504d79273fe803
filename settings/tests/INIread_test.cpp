/*
 * Writes settings files byte for byte into a fresh folder, looks a key up through ReadSetting, and
 * compares the value, the failure and what is left on disk. The line grammar is checked twice over
 * the same table of cases: once through a real file and once by feeding SettingsScan directly,
 * split at every position. The later tests cover the file itself: one that is missing, locked, not
 * a regular file or in a folder without write permission, and one whose line ends are wrong. Since
 * a key that is not found gives an empty value and no failure, the tests keep "" and a failed read
 * strictly apart.
 */
#include "INIread.h"
#include "SettingsCheck.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include "OrdinaryUser.h"
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace kelvra;
namespace fs = std::filesystem;

namespace
{

// A program folder; write() gives it a settings file with exactly these bytes.
class TempFolder : public test::TempFolder
{
public:
    [[nodiscard]] fs::path write(const std::string& content) const
    {
        const fs::path file = SettingsPath(path());
        // Binary mode keeps Windows from turning each LF into CR LF, which would spoil the cases
        // about line ends. The stream is a temporary, so the file is flushed and closed at the end
        // of this statement, before a lookup opens it. Opening truncates: a second write() in the
        // same folder replaces the content.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
};

[[nodiscard]] bool Mentions(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Returns "<failed>" when the read fails, because "" is a legitimate answer for a key that is not
// found. EXPECT_TRUE does not stop the test, so the caller's own comparison still runs and shows
// the case.
std::string lookup(const fs::path& file, std::string_view key)
{
    const auto result = ReadSetting(file, "Default", key);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.failure().description);
    return result.ok() ? result.value() : "<failed>";
}

struct GrammarCase {
    const char* name;
    // A std::string and not a const char*, since a case may hold NUL bytes, at which a C string
    // would end.
    std::string file;
    const char* key;
    // "" stands for a key that is not found as well as for one with an empty value; the tests do
    // not tell the two apart.
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name.
// Without it the parameter would be shown as a dump of the object's raw bytes.
void PrintTo(const GrammarCase& c, std::ostream* out)
{
    *out << c.name;
}

// One fixture for both TEST_P bodies below, so every case added to the table runs through the file
// lookup and through the scan in pieces.
class Grammar : public testing::TestWithParam<GrammarCase>
{
};

TEST_P(Grammar, FindsExactlyWhatTheLineRulesAllow)
{
    const TempFolder folder;
    EXPECT_EQ(lookup(folder.write(GetParam().file), GetParam().key), GetParam().expected);
}

// The lookup reads the file block by block: a block may end anywhere, between CR and LF, inside a
// name or a value. The scan gives the same at every place, and one byte at a time.
TEST_P(Grammar, FindsTheSameWhereverABlockEnds)
{
    const std::string& file = GetParam().file;
    // Feeds firstBlock bytes, then blocks of blockSize until the key is found or the file ends;
    // substr shortens the last block by itself. For the 23 bytes of "Plain", scanned(23, 10) feeds
    // 10 bytes, ending between CR and LF, and then the other 13.
    const auto scanned = [&](std::size_t blockSize, std::size_t firstBlock) {
        SettingsScan scan("Default", GetParam().key);
        bool found = scan.feed(std::string_view(file).substr(0, firstBlock));
        for (std::size_t at = firstBlock; !found && at < file.size(); at += blockSize)
            found = scan.feed(std::string_view(file).substr(at, blockSize));
        // A last line without CR is complete only once the scan is told that nothing follows;
        // "LastLineWithoutEnd" gets its 7 here. After a match there is nothing left to finish.
        if (!found)
            scan.finish();
        // Turns "no value" into "", the form in which the table writes a key that is not found.
        return scan.value().value_or("");
    };
    // An empty first block and then single bytes, so that the scan has to carry its state across
    // every boundary, an empty feed included.
    EXPECT_EQ(scanned(1, 0), GetParam().expected);
    // Both ends count: split 0 starts with an empty block, and split file.size() hands over
    // everything at once, so the loop in scanned does not run.
    for (std::size_t split = 0; split <= file.size(); ++split)
        EXPECT_EQ(scanned(file.size(), split), GetParam().expected) << "first block " << split << " bytes";
}

// The rules behind the cases: CR ends a line and LF alone does not, so an LF-only file is one long
// line. Only a line that is exactly [Default], in any case, opens the section; any other line with
// "[" in it closes the section, even a comment or a value. Names must start the line and touch the
// "=", and everything after the "=" is kept as it stands. In "NulBytesInValue" the length 20 is 11
// + 6 + 3 bytes, so the literal's closing CR LF is left out and the value runs to the end of the
// file.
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
        GrammarCase{"LongLineWithBracketLateCloses",
                    "[Default]\r\nMem_1=" + std::string(100, 'x') + "[\r\nCOM_PORT=2\r\n", "COM_PORT", ""},
        GrammarCase{"LongValueVerbatim", "[Default]\r\nMem_1=" + std::string(100, 'x') + "\r\n", "Mem_1",
                    std::string(100, 'x')},
        GrammarCase{"LongSectionLineCloses", "[Default]\r\n[Default]" + std::string(100, ' ') + "\r\nCOM_PORT=2\r\n",
                    "COM_PORT", ""},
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
    // The second lookup meets the empty file that the first one made, and must take it as a file
    // without the key, not as an error.
    EXPECT_EQ(lookup(file, "Mem_1"), "");
}

TEST(ReadSetting, LeavesContentAndPermissionsAlone)
{
    const TempFolder folder;
    const std::string content = "[Default]\r\nCOM_PORT=1\r\n";
    const fs::path file = folder.write(content);
#ifdef _WIN32
    // Each lookup leaves the archive mark alone, whichever marks the file had; the content stays.
    // Wine keeps the hidden and system marks in an extended attribute, which a file system may
    // refuse an ordinary user: a mark is checked where it is kept, the read-only mark everywhere.
    const auto keeps = [&](DWORD marks) {
        // Setting alone proves nothing, as a file system may accept the call and drop a mark; so
        // the attributes are read back. The call replaces all attributes, which also takes the
        // archive mark off before the lookup.
        return SetFileAttributesW(file.c_str(), marks) && (GetFileAttributesW(file.c_str()) & marks) == marks;
    };
    ASSERT_TRUE(keeps(FILE_ATTRIBUTE_READONLY));
    for (const DWORD marks :
         {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
          DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
        if (!keeps(marks)) {
            std::printf("not checked: this file system keeps no mark %lu\n", static_cast<unsigned long>(marks));
            continue;
        }
        EXPECT_EQ(lookup(file, "COM_PORT"), "1") << marks;
        // Compared for equality, not by a mask: after the lookup the archive mark is the only one
        // expected. A file that was read-only, hidden and system has lost all three.
        EXPECT_EQ(GetFileAttributesW(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << marks;
    }
    // Describing a missing key is no lookup: it changes no mark.
    ASSERT_TRUE(keeps(FILE_ATTRIBUTE_READONLY));
    (void)DescribeMissingKey(file, "Default", "Mem_1");
    EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
#else
    // Takes the owner's write permission away, so a lookup that opened the file for writing would
    // fail here for an ordinary user.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(lookup(file, "COM_PORT"), "1"); // a read-only file is read normally
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::group_read);
#endif
    std::ifstream in(file, std::ios::binary);
    // istreambuf_iterator takes the raw bytes, white space included, so a changed CR or LF shows
    // up as well.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

#ifdef _WIN32
// A file another program holds open without sharing: the lookup fails as a denied open does on Linux.
TEST(ReadSetting, FileLockedByAnotherProgramIsDenied)
{
    const TempFolder folder;
    const fs::path file = folder.write("[Default]\r\nCOM_PORT=1\r\n");
    // Share mode 0 makes every other open of the file fail until the handle is closed.
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto result = ReadSetting(file, "Default", "COM_PORT");
    // Closed before the first assertion, because a failing ASSERT returns at once and would leave
    // the file locked.
    CloseHandle(held);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().number, error::PermissionDenied);
    EXPECT_EQ(result.failure().description, "Cannot open the settings file " + file.string() + ": Permission denied");
    EXPECT_EQ(lookup(file, "COM_PORT"), "1"); // released: read again
}
#endif

TEST(ReadSetting, FileSystemErrorsNameThePath)
{
    const TempFolder folder;
    const fs::path inMissingFolder = SettingsPath(folder.path() / "nowhere");
    const fs::path isFolder = folder.path() / "dir";
    fs::create_directory(isFolder);
    // Three causes: the parent folder is missing, the path itself is a folder, and, on Linux, a
    // folder in which not even root can create a file. The error numbers differ, so only a number
    // other than 0 and the path in the text are required.
    for (const fs::path& path : {inMissingFolder, isFolder, SettingsPath("/proc")}) {
        const auto result = ReadSetting(path, "Default", "COM_PORT");
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_NE(result.failure().number, 0);
        EXPECT_NE(result.failure().description.find(path.string()), std::string::npos) << result.failure().description;
    }
}

#ifndef _WIN32
struct NotAFileCase {
    const char* name;
    // Puts the object at the settings path; the second argument is the folder around it, for cases
    // that need a link target. It returns void because the ASSERT macros can only be used in such
    // a function.
    std::function<void(const fs::path& settings, const fs::path& folder)> make;
    int number;
    std::vector<std::string> mentions;
};

void PrintTo(const NotAFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotARegularFile : public testing::TestWithParam<NotAFileCase>
{
};

// Each of these once hung start-up, scanned forever or grew a line without end; each is refused at
// once with a description of what is at the path, and nothing is created anywhere.
TEST_P(NotARegularFile, IsRefusedNamingWhatItIs)
{
    const TempFolder folder;
    const fs::path file = SettingsPath(folder.path());
    GetParam().make(file, folder.path());
    // Counted after make(), so that the objects of the case itself are included: "LinkToDirectory"
    // starts with two entries. The same count after the lookup shows that nothing was added, such
    // as the missing target of a dangling link.
    const auto before = std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator());
    const auto result = ReadSetting(file, "Default", "COM_PORT");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().number, GetParam().number);
    for (const std::string& text : GetParam().mentions)
        EXPECT_TRUE(Mentions(result.failure().description, text)) << text << " in: " << result.failure().description;
    EXPECT_TRUE(Mentions(result.failure().description, file.string())) << result.failure().description;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), before);
}

// For a link the description must name the target as well as the settings path, since the target
// is what explains the refusal. A dangling link has an error number of its own: there is nothing
// at its end that could be of the wrong kind.
INSTANTIATE_TEST_SUITE_P(
    SettingsFile, NotARegularFile,
    testing::Values(
        NotAFileCase{"Fifo",
                     [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
                     error::FileAccess,
                     {"a FIFO"}},
        NotAFileCase{"LinkToRandom",
                     [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/urandom", file); },
                     error::FileAccess,
                     {"/dev/urandom", "a character device"}},
        NotAFileCase{"LinkToZero",
                     [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); },
                     error::FileAccess,
                     {"/dev/zero", "a character device"}},
        NotAFileCase{"Directory",
                     [](const fs::path& file, const fs::path&) { fs::create_directory(file); },
                     error::FileAccess,
                     {"a directory"}},
        NotAFileCase{"LinkToDirectory",
                     [](const fs::path& file, const fs::path& folder) {
                         fs::create_directory(folder / "settings.d");
                         fs::create_symlink(folder / "settings.d", file);
                     },
                     error::FileAccess,
                     {"settings.d", "a directory"}},
        NotAFileCase{"Socket",
                     [](const fs::path& file, const fs::path&) {
                         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         // sun_path is a short fixed array, so a long temporary folder would not
                         // fit. "Less than" leaves room for the closing NUL, which string::copy
                         // does not write; it comes from the zero-initialised address.
                         ASSERT_LT(file.string().size(), sizeof address.sun_path);
                         file.string().copy(address.sun_path, sizeof address.sun_path - 1);
                         // bind() is what creates the socket in the folder. The entry outlives the
                         // descriptor, so it is still there for the lookup after close().
                         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                         ::close(fd);
                     },
                     error::FileAccess,
                     {"a socket"}},
        NotAFileCase{
            "DanglingLink",
            [](const fs::path& file, const fs::path& folder) { fs::create_symlink(folder / "elsewhere.ini", file); },
            error::FileNotFound,
            {"elsewhere.ini", "does not exist"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSetting, LinkToARegularFileIsFollowed)
{
    const TempFolder folder;
    const fs::path real = folder.path() / "shared.ini";
    std::ofstream(real, std::ios::binary) << "[Default]\r\nCOM_PORT=2\r\n";
    const fs::path file = SettingsPath(folder.path());
    fs::create_symlink(real, file);
    EXPECT_EQ(lookup(file, "COM_PORT"), "2");
    // The link must still be a link afterwards, not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(file));
}

// Creating the file needs write permission in the program folder; the description names the folder.
TEST(ReadSetting, FolderWithoutWritePermissionIsNamed)
{
    const TempFolder folder;
    const fs::path locked = folder.path() / "program";
    fs::create_directory(locked);
    const fs::path file = SettingsPath(locked);
    // Returns "" when all is as expected and otherwise the text that explains the failure, so the
    // same check serves the direct comparison and the run as an ordinary user.
    const auto check = [&] {
        const auto result = ReadSetting(file, "Default", "COM_PORT");
        if (result.ok())
            return std::string("created a file in a folder the user may not write in");
        const std::string& text = result.failure().description;
        // The full stop after the folder matters: ".../program." is found only where the text
        // names the folder itself, not in ".../program/kelvra.ini". The system's own wordings are
        // ruled out because they would not tell the user what to change.
        if (result.failure().number != error::PermissionDenied || !Mentions(text, locked.string() + ".") ||
            !Mentions(text, "may not write") || Mentions(text, "No such file") || Mentions(text, "Permission denied"))
            return text;
        return std::string();
    };
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), "");
        return;
    }
    // Root writes everywhere: check as an ordinary user instead.
    fs::permissions(folder.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    EXPECT_TRUE(test::PassesAsOrdinaryUser(check));
}
#endif

TEST(ReadSetting, LfOnlyFileIsExplainedCauseFirstWithTheCommandThatConvertsIt)
{
    const TempFolder folder;
    const fs::path file = folder.write("[Default]\nCOM_PORT=1\n");
    const std::string lfOnly = DescribeMissingKey(file, "Default", "COM_PORT");
    // rfind with position 0 can match only at the start, so this demands that the text begins with
    // the cause.
    EXPECT_EQ(lfOnly.rfind("The lines of " + file.string() + " end with LF only", 0), 0u) << lfOnly;
    EXPECT_TRUE(Mentions(lfOnly, "COM_PORT") && Mentions(lfOnly, "CR LF")) << lfOnly;
    // The command stands on a line of its own, so that it can be copied as it is.
    const std::size_t start = lfOnly.find('\n');
    ASSERT_NE(start, std::string::npos) << lfOnly;
    // The text between the first and the second line feed. Without a second one, the length
    // becomes huge and substr takes the rest.
    const std::string command = lfOnly.substr(start + 1, lfOnly.find('\n', start + 1) - start - 1);
    EXPECT_TRUE(Mentions(command, file.string())) << command;
#ifndef _WIN32
    // Runs the command through the shell exactly as printed; the lookup that found nothing before
    // must then find the value.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(lookup(file, "COM_PORT"), "1") << "after " << command;
#endif

    (void)folder.write("[Default]\r\n");
    const std::string plain = DescribeMissingKey(file, "Default", "COM_PORT");
    EXPECT_TRUE(Mentions(plain, file.string()) && Mentions(plain, "COM_PORT")) << plain;
    EXPECT_FALSE(Mentions(plain, "LF only") || Mentions(plain, "CR LF")) << plain;
}

TEST(ReadSetting, SeparatorIsAddedUnconditionally)
{
#ifdef _WIN32
    EXPECT_EQ(SettingsPath("C:\\kelvra").string(), "C:\\kelvra\\kelvra.ini");
    EXPECT_EQ(SettingsPath("C:\\").string(), "C:\\\\kelvra.ini");
    EXPECT_EQ(SettingsPath("C:\\kelvra\\").string(), "C:\\kelvra\\\\kelvra.ini");
#else
    EXPECT_EQ(SettingsPath("/opt/kelvra").string(), "/opt/kelvra/kelvra.ini");
    EXPECT_EQ(SettingsPath("/").string(), "//kelvra.ini");
#endif
    // The doubled separator goes to the file system as it is, which reads it as one.
    const TempFolder folder;
    // The folder already ends in a separator and SettingsPath adds another. The lookup creates the
    // file through this doubled path, and the plain path must then lead to the same file.
    const fs::path doubled =
        SettingsPath(folder.path().native() + fs::path::string_type(1, fs::path::preferred_separator));
    EXPECT_EQ(lookup(doubled, "COM_PORT"), "");
    EXPECT_TRUE(fs::exists(SettingsPath(folder.path())));
}

TEST(ReadSetting, SurvivesHostileFiles)
{
    const TempFolder folder;
    // A fixed seed: mt19937 gives the same numbers on every platform, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::string noise(1 << 16, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // One value of ten million bytes, then the key on a last line without an end: the scan must
    // get past the first and still finish the second.
    const std::string longLine = "[Default]\r\nMem_1=" + std::string(10'000'000, 'x') + "\r\nCOM_PORT=1";
    // Only LF between the entries, so the whole text counts as a single line of 100,000 joined
    // names.
    std::string joined = "[Default]";
    for (int i = 0; i < 100'000; ++i)
        joined += "\nMem_" + std::to_string(i) + "=x";
    for (const std::string& content : {std::string(), noise, longLine, joined}) {
        const fs::path file = folder.write(content);
        // Only success is required here, since the value does not matter for noise: odd content is
        // never a read error.
        EXPECT_TRUE(ReadSetting(file, "Default", "Mem_1").ok());
    }
    EXPECT_EQ(lookup(folder.write(longLine), "COM_PORT"), "1");
    // The size shows that a value far longer than one read block comes back whole.
    EXPECT_EQ(lookup(folder.write(longLine), "Mem_1").size(), 10'000'000u);
}

} // namespace
