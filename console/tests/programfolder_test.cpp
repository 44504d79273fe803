// Where kelvra.ini lives: beside a portable executable, in the configuration folder for an
// installed one, or where --folder says; and the making of the configuration folder.

#include "ProgramFolder.h"
#include "PseudoTerminal.h"

#include <gtest/gtest.h>

using namespace kelvra;
namespace fs = std::filesystem;

namespace
{

constexpr const char* Unset = nullptr;

struct FolderCase {
    const char* name;
    const char* executableFolder;
    const char* installedBin;
    const char* explicitFolder;
    const char* xdgConfigHome;
    const char* home;
    const char* expected; // nullptr: no folder can be chosen
    bool create;
};

void PrintTo(const FolderCase& row, std::ostream* out)
{
    *out << row.name;
}

std::optional<std::string> Optional(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

class ChooseProgramFolderTest : public testing::TestWithParam<FolderCase>
{
};

TEST_P(ChooseProgramFolderTest, Chooses)
{
    const FolderCase& row = GetParam();
    FolderInputs inputs{row.executableFolder, row.installedBin, std::nullopt, Optional(row.xdgConfigHome),
                        Optional(row.home)};
    if (row.explicitFolder)
        inputs.explicitFolder = fs::path(row.explicitFolder);
    const auto chosen = ChooseProgramFolder(inputs);
    if (!row.expected) {
        ASSERT_FALSE(chosen.ok());
        EXPECT_EQ(chosen.failure().number, error::FileAccess);
        EXPECT_NE(chosen.failure().description.find("--folder"), std::string::npos);
        return;
    }
    ASSERT_TRUE(chosen.ok()) << chosen.failure().description;
    EXPECT_EQ(chosen.value().path, fs::path(row.expected));
    EXPECT_EQ(chosen.value().createWhenMissing, row.create);
}

const FolderCase FolderCases[] = {
    // A console in a folder of its own keeps everything beside it, whatever the environment says.
    {"portable", "/home/op/kelvra", "/usr/bin", Unset, "/home/op/.cfg", "/home/op", "/home/op/kelvra", false},
    {"portable_no_home", "/opt/kelvra", "/usr/bin", Unset, Unset, Unset, "/opt/kelvra", false},
    {"below_prefix_bin", "/usr/bin/kelvra.d", "/usr/bin", Unset, Unset, "/home/op", "/usr/bin/kelvra.d", false},
    {"prefix_itself", "/usr", "/usr/bin", Unset, Unset, "/home/op", "/usr", false},
    {"no_install_folder_known", "/usr/bin", "", Unset, Unset, "/home/op", "/usr/bin", false},
    // Installed: the configuration folder, from XDG_CONFIG_HOME when it is absolute, else from HOME.
    {"installed_xdg", "/usr/bin", "/usr/bin", Unset, "/home/op/.cfg", "/home/op", "/home/op/.cfg/kelvra", true},
    {"installed_xdg_trailing_slash", "/usr/bin", "/usr/bin", Unset, "/home/op/.cfg/", "/home/op",
     "/home/op/.cfg/kelvra", true},
    {"installed_xdg_unset", "/usr/bin", "/usr/bin", Unset, Unset, "/home/op", "/home/op/.config/kelvra", true},
    {"installed_xdg_empty", "/usr/bin", "/usr/bin", Unset, "", "/home/op", "/home/op/.config/kelvra", true},
    {"installed_xdg_relative", "/usr/bin", "/usr/bin", Unset, "cfg", "/home/op", "/home/op/.config/kelvra", true},
    {"installed_local_prefix", "/usr/local/bin", "/usr/local/bin", Unset, Unset, "/root", "/root/.config/kelvra", true},
    {"installed_bin_spelt_differently", "/usr/bin/", "/usr/./bin", Unset, Unset, "/home/op", "/home/op/.config/kelvra",
     true},
    {"installed_no_home", "/usr/bin", "/usr/bin", Unset, Unset, Unset, nullptr, false},
    {"installed_relative_home", "/usr/bin", "/usr/bin", Unset, "cfg", "op", nullptr, false},
    // --folder wins over both rules and needs no home.
    {"explicit_installed", "/usr/bin", "/usr/bin", "/srv/rotator", "/home/op/.cfg", "/home/op", "/srv/rotator", false},
    {"explicit_portable", "/home/op/kelvra", "/usr/bin", "/srv/rotator", Unset, Unset, "/srv/rotator", false},
};

INSTANTIATE_TEST_SUITE_P(Folders, ChooseProgramFolderTest, testing::ValuesIn(FolderCases),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(CreateProgramFolder, MakesMissingFoldersForTheOwnerAndKeepsAnExistingOne)
{
    const test::TempFolder home;
    const fs::path folder = home.path() / ".config" / "kelvra";
    ASSERT_TRUE(CreateProgramFolder(folder).ok());
    ASSERT_TRUE(fs::is_directory(folder));
    for (const fs::path& made : {folder.parent_path(), folder})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;

    home.write(".config/kelvra/kelvra.ini", "[Default]\r\n");
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_TRUE(CreateProgramFolder(folder).ok());
    EXPECT_TRUE(fs::exists(folder / "kelvra.ini"));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(CreateProgramFolder, FailsWithThePathWhereAFileStandsInTheWay)
{
    const test::TempFolder home;
    home.write(".config", "not a folder");
    const auto failure = CreateProgramFolder(home.path() / ".config" / "kelvra");
    ASSERT_TRUE(failure.failed());
    EXPECT_NE(failure.failure().description.find((home.path() / ".config").string()), std::string::npos)
        << failure.failure().description;
}

} // namespace
