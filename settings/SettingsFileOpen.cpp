/*
 * Turns the errno value of a failed open or create into a Failure: a number for the broad kind,
 * and a text that names the path. The value comes in as an argument, so a caller must save it
 * before a cleanup call such as ::close can change it.
 */
#include "SettingsFileOpen.h"

#include "INIread.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace kelvra::settingsfile
{

namespace fs = std::filesystem;

Failure OpenFailure(const fs::path& path, int err)
{
    // Any other value counts as FileAccess, such as the EIO that Windows' Open passes when errno
    // stayed 0.
    const int number = err == EACCES || err == EPERM || err == EROFS ? error::PermissionDenied
                       : err == ENOENT                               ? error::FileNotFound
                                                                     : error::FileAccess;
    return {number, "Cannot open the settings file " + path.string() + ": " + std::strerror(err)};
}

Failure CreationFailure(const fs::path& path, int err)
{
    const fs::path folder = path.parent_path();
    const std::string start = "Cannot create the settings file " + path.string() + ": ";
    switch (err) {
    case EACCES:
    case EPERM:
        return {error::PermissionDenied, start + "this user may not write in the folder " + folder.string() +
                                             ". Give the user write permission there, or create " +
                                             std::string(SettingsFile) + " in it as a user who may"};
    // Numbered like EACCES but worded apart, since granting write permission would not help here.
    case EROFS:
        return {error::PermissionDenied, start + "the folder " + folder.string() +
                                             " is on a read-only file system. Create " + std::string(SettingsFile) +
                                             " there before the file system is made read-only"};
    // The failed open was itself to create the file, so ENOENT means a missing folder, not the
    // missing file.
    case ENOENT:
    case ENOTDIR:
        return {error::FileNotFound, start + "the folder " + folder.string() + " does not exist"};
    default:
        return {error::FileAccess, start + std::strerror(err)};
    }
}

} // namespace kelvra::settingsfile
