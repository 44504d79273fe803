#include "INIread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kelvra
{
namespace
{

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Failure fileFailure(const fs::path& path, int err)
{
    const int number = err == EACCES || err == EPERM || err == EROFS ? error::PermissionDenied
                       : err == ENOENT                               ? error::FileNotFound
                                                                     : error::FileAccess;
    return {number, "Cannot open the settings file " + path.string() + ": " + std::strerror(err)};
}

// A missing file that cannot be created: say which folder lacks what.
Failure creationFailure(const fs::path& path, int err)
{
    const fs::path folder = path.parent_path();
    const std::string start = "Cannot create the settings file " + path.string() + ": ";
    switch (err) {
    case EACCES:
    case EPERM:
        return {error::PermissionDenied, start + "this user may not write in the folder " + folder.string() +
                                             ". Give the user write permission there, or create " +
                                             std::string(SettingsFile) + " in it as a user who may"};
    case EROFS:
        return {error::PermissionDenied, start + "the folder " + folder.string() +
                                             " is on a read-only file system. Create " + std::string(SettingsFile) +
                                             " there before the file system is made read-only"};
    case ENOENT:
    case ENOTDIR:
        return {error::FileNotFound, start + "the folder " + folder.string() + " does not exist"};
    default:
        return {error::FileAccess, start + std::strerror(err)};
    }
}

#ifdef _WIN32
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
#else
// What a path is when it is not a regular file, for a description.
std::string kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

Failure notAFile(const fs::path& path, mode_t mode)
{
    std::error_code ec;
    const std::string what = fs::is_symlink(fs::symlink_status(path, ec))
                                 ? " is a link to " + fs::read_symlink(path, ec).string() + ", " + kindOf(mode)
                                 : " is " + kindOf(mode);
    return {error::FileAccess,
            "The settings file " + path.string() + what + ", not a regular file: replace it with a text file"};
}
#endif

// Opens the settings file for reading. A missing file is created empty first, and only when
// nothing at all is at the path; an existing one keeps its content, a file that may only be read
// included, and on Windows a lookup sets its attributes to the archive mark alone. Anything but a
// regular file (following links) is refused: a FIFO would block the
// read, a device would never end.
Result<File> openSettings(const fs::path& path, bool create)
{
#ifdef _WIN32
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return Failure{error::FileAccess, "The settings file " + path.string() +
                                              " is a directory, not a regular file: replace it with a text file"};
    if (create && !fs::exists(path, ec)) {
        errno = 0;
        File made(_wfopen(path.c_str(), L"ab")); // append mode: creates, never truncates
        if (!made)
            return creationFailure(path, errno ? errno : EIO);
    }
    // The archive mark alone: a read-only, hidden or system mark is cleared on every lookup, so a
    // file marked read-only is read (and left writable) rather than refused.
    if (create && !SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE))
        return fileFailure(path, errnoOf(GetLastError()));
    errno = 0;
    File file(_wfopen(path.c_str(), L"rb"));
    if (!file)
        return fileFailure(path, errno ? errno : EIO);
    struct _stat64 info {
    };
    if (_fstat64(_fileno(file.get()), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return Failure{error::FileAccess,
                       "The settings file " + path.string() + " is not a regular file: replace it with a text file"};
    return file;
#else
    struct stat entry {
    };
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT || !create)
            return fileFailure(path, errno);
        // O_EXCL: never through a link that appeared meanwhile, never over a file.
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made < 0 && errno != EEXIST)
            return creationFailure(path, errno);
        if (made >= 0)
            ::close(made);
    } else if (S_ISLNK(entry.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        struct stat linked {
        };
        if (::stat(path.c_str(), &linked) != 0) {
            const int err = errno;
            if (err == ENOENT)
                return Failure{error::FileNotFound, "The settings file " + path.string() + " is a link to " +
                                                        target.string() +
                                                        ", which does not exist. Make the link point to the "
                                                        "settings file, or replace it with the file itself"};
            return Failure{error::FileAccess, "The settings file " + path.string() + " is a link to " +
                                                  target.string() + " that cannot be followed: " + std::strerror(err)};
        }
    }
    struct stat found {
    };
    if (::stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
        return notAFile(path, found.st_mode); // also what cannot be opened at all, a socket
    // Without O_NONBLOCK a FIFO would block here until a writer came; the kind is checked on the
    // opened descriptor, so that nothing can be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fileFailure(path, errno);
    struct stat info {
    };
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return fileFailure(path, err);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return notAFile(path, info.st_mode);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    File file(::fdopen(fd, "rb"));
    if (!file) {
        const int err = errno;
        ::close(fd);
        return fileFailure(path, err);
    }
    return file;
#endif
}

// Hands the file to take a block at a time, until take returns true or the file ends; returns
// whether it ended.
template <class Take> bool readBlocks(std::FILE* file, Take take)
{
    // Small for the small file that is the rule, growing to 64 KiB for a large one: below glibc's
    // threshold for a mapping of its own, so that each lookup's buffer comes from the heap.
    constexpr std::size_t Largest = 64 * 1024;
    std::vector<char> block(4 * 1024);
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file);
        if (got == 0)
            return true;
        if (take(std::string_view(block.data(), got)))
            return false;
        if (got == block.size() && block.size() < Largest)
            block.resize(block.size() * 2);
    }
}

void scanFile(std::FILE* file, SettingsScan& scan)
{
    if (readBlocks(file, [&scan](std::string_view block) { return scan.feed(block); }))
        scan.finish();
}

} // namespace

fs::path SettingsPath(const fs::path& programFolder)
{
    using Text = fs::path::string_type;
    const Text name = fs::path(SettingsFile).native();
    return fs::path(programFolder.native() + Text(1, fs::path::preferred_separator) + name);
}

Result<std::string> ReadSetting(const fs::path& path, std::string_view section, std::string_view key)
{
    SettingsScan scan(section, key);
    auto file = openSettings(path, true);
    if (!file)
        return file.failure();
    scanFile(file.value().get(), scan);
    return scan.value().value_or(std::string());
}

std::optional<std::string> BracketedValue(const fs::path& path, std::string_view section, std::string_view key)
{
    SettingsScan scan(section, key, SettingsScan::Find::BracketedKeyLine);
    auto file = openSettings(path, false);
    if (!file)
        return std::nullopt;
    scanFile(file.value().get(), scan);
    return scan.value();
}

SettingsEncoding ReadSettingsEncoding(const fs::path& path)
{
    auto file = openSettings(path, false);
    if (!file)
        return SettingsEncoding::CodePage;
    Utf8Check check;
    readBlocks(file.value().get(), [&check](std::string_view block) {
        check.feed(block);
        return check.broken();
    });
    return check.valid() ? SettingsEncoding::Utf8 : SettingsEncoding::CodePage;
}

std::optional<std::string> ReadSettingsText(const fs::path& path, std::size_t limit)
{
    auto file = openSettings(path, false);
    if (!file)
        return std::nullopt;
    std::string text(limit, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file.value().get()));
    return text;
}

} // namespace kelvra
