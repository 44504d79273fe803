#include "ProgramFolder.h"

#include "folders.h"

#include <system_error>
#include <vector>

namespace kelvra
{
namespace
{

namespace fs = std::filesystem;

// Lexically normal and without a trailing separator, so that "/usr/bin/" and "/usr/./bin" are "/usr/bin".
[[nodiscard]] fs::path Normal(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// The base directory rules count a relative or empty value as unset.
[[nodiscard]] std::optional<fs::path> AbsoluteFolder(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return std::nullopt;
    const fs::path path(*value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

} // namespace

Result<ProgramFolder> ChooseProgramFolder(const FolderInputs& inputs)
{
    if (inputs.explicitFolder)
        return ProgramFolder{*inputs.explicitFolder, false};
    const bool installed =
        !inputs.installedBinFolder.empty() && Normal(inputs.executableFolder) == Normal(inputs.installedBinFolder);
    if (!installed)
        return ProgramFolder{inputs.executableFolder, false};
    if (const auto config = AbsoluteFolder(inputs.xdgConfigHome))
        return ProgramFolder{Normal(*config) / "kelvra", true};
    if (const auto home = AbsoluteFolder(inputs.home))
        return ProgramFolder{Normal(*home) / ".config" / "kelvra", true};
    return Failure{error::FileAccess, "No folder for kelvra.ini: neither XDG_CONFIG_HOME nor HOME names an absolute "
                                      "folder. Set HOME, or start kelvra with --folder DIR."};
}

Status CreateProgramFolder(const std::filesystem::path& folder)
{
    const auto problem = MakeOwnFolder(folder);
    if (!problem)
        return std::nullopt;
    if (problem->reason.empty())
        return Failure{error::FileAccess, "The settings folder " + folder.string() + " is not a folder."};
    return Failure{error::PermissionDenied,
                   "Cannot create the settings folder " + problem->path.string() + ": " + problem->reason + "."};
}

} // namespace kelvra
