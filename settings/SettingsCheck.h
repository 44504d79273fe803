#pragma once
// Why the settings file does not say what its writer meant: for the report of a key that reads
// as missing, and for the warnings at start-up. The lookup (INIread) stays exactly as it is;
// this reads the file once more, by the same line rules, and never creates it.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra
{

// Whether the settings file was there before start-up's first lookup, which makes it empty.
enum class SettingsFileWas { There, Created };

// Why key reads as missing, for an error report: names the file and the key. A file that start-up
// has just created is said to be new and empty. A file that starts with a byte-order mark (saved
// as "UTF-8 with BOM", or as UTF-16, Notepad's "Unicode"), or whose lines end with LF alone,
// which makes the whole file one line, is said to be so first, with the encoding to choose
// instead and the command that converts the file, on a line of its own. Otherwise, when a line
// holds the key in a form the lookup does not take, it names that line: blanks around the name
// (with the line as it must be written), above the section's line, under another section, or
// below a line that holds "[" and so ends the section. A key above the section's line, or in a
// file that has no such line, is told to have "[section]" on a line of its own above the keys,
// with the file's first lines as they should then read; for a file with a byte-order mark this
// follows the encoding's advice, the lines shown as Notepad shows them.
[[nodiscard]] std::string DescribeMissingKey(const std::filesystem::path& path, std::string_view section,
                                             std::string_view key, SettingsFileWas was = SettingsFileWas::There);

// The warnings for start-up, one text each: a line in section that holds "[" and ends it while
// keys of `known` stand below it, with its line number and the keys that will not be read; and
// each key of `known` that reads as missing while a line holds it in a form the lookup does not
// take, as DescribeMissingKey names it; the keys that want the section's line above them in one
// warning. For a file with a byte-order mark, that alone. None for a file that cannot be read.
[[nodiscard]] std::vector<std::string> SettingsWarnings(const std::filesystem::path& path, std::string_view section,
                                                        std::span<const std::string> known);

} // namespace kelvra
