#pragma once
// Which folder holds kelvra.ini and the comN links. A console unpacked into a folder of the
// user's own uses that folder (the portable layout); an installed one, whose executable sits in
// the install prefix's bin folder, uses the user's configuration folder instead, since nobody
// may write next to /usr/bin/kelvra. --folder names the folder outright.

#include "failure.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvra
{

// Everything the choice depends on, gathered by the caller from the process and the build.
struct FolderInputs {
    std::filesystem::path executableFolder;
    std::filesystem::path installedBinFolder;            // empty when not installable
    std::optional<std::filesystem::path> explicitFolder; // --folder DIR
    std::optional<std::string> xdgConfigHome;            // unset when nullopt
    std::optional<std::string> home;
};

struct ProgramFolder {
    std::filesystem::path path;
    bool createWhenMissing = false; // only the configuration folder is made on first start
};

// The folder for these inputs. Fails only for an installed console when neither XDG_CONFIG_HOME
// nor HOME gives an absolute folder.
[[nodiscard]] Result<ProgramFolder> ChooseProgramFolder(const FolderInputs& inputs);

// Makes the folder and its missing parents, each readable by the owner only, as the base
// directory rules ask for configuration folders. An existing folder is left as it is.
[[nodiscard]] Status CreateProgramFolder(const std::filesystem::path& folder);

} // namespace kelvra
