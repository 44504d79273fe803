#include "SettingsFileOpen.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>

namespace kelvra::settingsfile
{
namespace
{

namespace fs = std::filesystem;

// The C library's number for a system error, so that the reports read as those of a failed open.
int errnoOf(DWORD systemError)
{
    switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    default:
        return EIO;
    }
}

} // namespace

Result<File> Open(const fs::path& path, bool create)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return Failure{error::FileAccess, "The settings file " + path.string() +
                                              " is a directory, not a regular file: replace it with a text file"};
    if (create && !fs::exists(path, ec)) {
        errno = 0;
        File made(_wfopen(path.c_str(), L"ab")); // append mode: creates, never truncates
        if (!made)
            return CreationFailure(path, errno ? errno : EIO);
    }
    // The archive mark alone: a read-only, hidden or system mark is cleared on every lookup, so a
    // file marked read-only is read (and left writable) rather than refused.
    if (create && !SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE))
        return OpenFailure(path, errnoOf(GetLastError()));
    errno = 0;
    File file(_wfopen(path.c_str(), L"rb"));
    if (!file)
        return OpenFailure(path, errno ? errno : EIO);
    struct _stat64 info {
    };
    if (_fstat64(_fileno(file.get()), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return Failure{error::FileAccess,
                       "The settings file " + path.string() + " is not a regular file: replace it with a text file"};
    return file;
}

} // namespace kelvra::settingsfile
