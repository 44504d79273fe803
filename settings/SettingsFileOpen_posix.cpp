#include "SettingsFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kelvra::settingsfile
{
namespace
{

namespace fs = std::filesystem;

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

} // namespace

Result<File> Open(const fs::path& path, bool create)
{
    struct stat entry {
    };
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT || !create)
            return OpenFailure(path, errno);
        // O_EXCL: never through a link that appeared meanwhile, never over a file.
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made < 0 && errno != EEXIST)
            return CreationFailure(path, errno);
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
        return OpenFailure(path, errno);
    struct stat info {
    };
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return OpenFailure(path, err);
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
        return OpenFailure(path, err);
    }
    return file;
}

} // namespace kelvra::settingsfile
