#pragma once
// The settings lookup. kelvra.ini is read one key at a time, each lookup opening the file,
// scanning it from the top in one buffered pass and closing it again; nothing is cached and no
// content is written. On Windows each lookup sets the file's attributes to the archive mark
// alone, clearing read-only, hidden and system marks. The grammar is SettingsGrammar's.

#include "SettingsGrammar.h"
#include "SettingsText.h"
#include "failure.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra
{

inline constexpr std::string_view SettingsFile = "kelvra.ini";

// The settings file of a program folder: the folder, a separator added unconditionally, the name.
[[nodiscard]] std::filesystem::path SettingsPath(const std::filesystem::path& programFolder);

// The value of key in section, empty when there is no such key line. A missing file is created
// empty first, only when nothing is at the path (a dangling link is reported, not followed).
// Fails when the file cannot be created or opened, or is not a regular file (a FIFO, a device, a
// directory, also behind a link): such a file would block or never end.
[[nodiscard]] Result<std::string> ReadSetting(const std::filesystem::path& path, std::string_view section,
                                              std::string_view key);

// The value of a line of the section that starts with "key=" but holds a '[' somewhere: the
// lookup takes it for a section line, so ReadSetting never returns it ("Net_Bind=[::1]"). Empty
// when there is no such line, or the file cannot be read.
[[nodiscard]] std::optional<std::string> BracketedValue(const std::filesystem::path& path, std::string_view section,
                                                        std::string_view key);

// How the file's values read as text (SettingsText.h): the whole file is read once more. The code
// page when the file cannot be read.
[[nodiscard]] SettingsEncoding ReadSettingsEncoding(const std::filesystem::path& path);

// At most the first `limit` bytes of the settings file as they stand, for a diagnosis; nothing
// when the file is missing (it is not created), cannot be read or is not a regular file.
[[nodiscard]] std::optional<std::string> ReadSettingsText(const std::filesystem::path& path, std::size_t limit);

} // namespace kelvra
