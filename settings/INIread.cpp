#include "INIread.h"

#include "SettingsFileOpen.h"

#include <cstdio>
#include <vector>

namespace kelvra
{
namespace
{

namespace fs = std::filesystem;
using settingsfile::File;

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
    auto file = settingsfile::Open(path, true);
    if (!file)
        return file.failure();
    scanFile(file.value().get(), scan);
    return scan.value().value_or(std::string());
}

std::optional<std::string> BracketedValue(const fs::path& path, std::string_view section, std::string_view key)
{
    SettingsScan scan(section, key, SettingsScan::Find::BracketedKeyLine);
    auto file = settingsfile::Open(path, false);
    if (!file)
        return std::nullopt;
    scanFile(file.value().get(), scan);
    return scan.value();
}

SettingsEncoding ReadSettingsEncoding(const fs::path& path)
{
    auto file = settingsfile::Open(path, false);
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
    auto file = settingsfile::Open(path, false);
    if (!file)
        return std::nullopt;
    std::string text(limit, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file.value().get()));
    return text;
}

} // namespace kelvra
