#pragma once
// Making a settings folder: the console's program folder and the simulator's, made the same way
// so that either may be started first by a new user.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvra
{

// Why a folder could not be made: the path that failed, and either the system's reason or none
// when something other than a folder stands at the path.
struct FolderProblem {
    std::filesystem::path path;
    std::string reason; // empty: the path is there but is not a folder
};

// Makes the folder and any missing parents, each for its owner only; an existing folder is left
// as it is. Nothing when the folder is there afterwards.
[[nodiscard]] std::optional<FolderProblem> MakeOwnFolder(const std::filesystem::path& folder);

} // namespace kelvra
