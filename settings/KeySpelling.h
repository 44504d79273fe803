#pragma once
// Keys of the settings file that no part of the console reads but that look like one it does. To
// the lookup a misspelt key (Web_Passwort for Web_Password) is just another key, so the value it
// was meant to carry is never read; start-up warns of it, and reads the settings all the same.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra
{

// At most this many single-character edits (a letter inserted, removed, changed, or two
// neighbours swapped) make an unknown key resemble a known one.
inline constexpr std::size_t MaxSpellingDistance = 2;

// The edits that turn a into b, letter case ignored (A to Z only, as the lookup matches names).
[[nodiscard]] std::size_t SpellingDistance(std::string_view a, std::string_view b);

// The key of `known` that `key` resembles: within MaxSpellingDistance and with the same numbers in
// it (Mem_01 resembles Mem_1, but Mem_31 no key: another number names another key), the nearest;
// of several as near, the one whose length is nearest key's, then the longer, then the first.
// Nothing when key is one of `known` in any letter case, or resembles none.
[[nodiscard]] std::optional<std::string> ResembledKey(std::string_view key, std::span<const std::string> known);

// The warnings for the key lines of section in the settings text whose key (the name before the
// "=", blanks around it aside) is none of `known` but resembles one: one text each, naming file,
// the line, the key as written and the key it resembles. Lines the lookup never reaches as the
// section's (above it, under another section, after a line that holds "[") are not looked at.
[[nodiscard]] std::vector<std::string> MisspeltKeyWarnings(std::string_view text, std::string_view section,
                                                           std::span<const std::string> known, const std::string& file);

// The same for the settings file at path, of which the first MiB is read; nothing when it cannot
// be read. The file is not created.
[[nodiscard]] std::vector<std::string> MisspeltKeyWarnings(const std::filesystem::path& path, std::string_view section,
                                                           std::span<const std::string> known);

} // namespace kelvra
