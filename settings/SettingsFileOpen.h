#pragma once
// Opening the settings file for a lookup, one implementation a platform
// (SettingsFileOpen_posix.cpp, SettingsFileOpen_win.cpp); the failures both report are in
// SettingsFileOpen.cpp. Internal to the settings library.

#include "failure.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace kelvra::settingsfile
{

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens the settings file for reading. A missing file is created empty first, and only when
// nothing at all is at the path; an existing one keeps its content, a file that may only be read
// included, and on Windows a lookup sets its attributes to the archive mark alone. Anything but a
// regular file (following links) is refused: a FIFO would block the read, a device would never end.
[[nodiscard]] Result<File> Open(const std::filesystem::path& path, bool create);

// A failed open, numbered as the console reports it (permission, not found, other).
[[nodiscard]] Failure OpenFailure(const std::filesystem::path& path, int err);
// A missing file that cannot be created: says which folder lacks what.
[[nodiscard]] Failure CreationFailure(const std::filesystem::path& path, int err);

} // namespace kelvra::settingsfile
