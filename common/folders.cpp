/*
 * Collects the missing folders from the deepest up, then makes them in reverse, since each needs
 * its parent first.
 */
#include "folders.h"

#include <system_error>
#include <vector>

namespace kelvra
{

namespace fs = std::filesystem;

std::optional<FolderProblem> MakeOwnFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return std::nullopt;
    std::vector<fs::path> missing;
    for (fs::path step = folder; !step.empty() && !fs::exists(step, error); step = step.parent_path()) {
        missing.push_back(step);
        // A root is its own parent, so a missing drive would otherwise loop forever.
        if (step == step.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // False without an error means the folder has appeared meanwhile, which is no failure.
        if (!fs::create_directory(*it, error) && error)
            return FolderProblem{*it, error.message()};
        fs::permissions(*it, fs::perms::owner_all, error);
    }
    if (!fs::is_directory(folder, error))
        return FolderProblem{folder, {}};
    return std::nullopt;
}

} // namespace kelvra
