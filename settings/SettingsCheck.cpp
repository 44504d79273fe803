#include "SettingsCheck.h"

#include "INIread.h"
#include "numbers.h"

#include <algorithm>
#include <optional>

namespace kelvra
{
namespace
{

namespace fs = std::filesystem;

// A start-up warning reads no more of the file than this.
constexpr std::size_t ReadLimit = 1024 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// open + text + close, built by appending (GCC 12 warns falsely of an overlap in "[" + text).
std::string enclosed(char open, std::string_view text, char close)
{
    std::string out(1, open);
    out += text;
    out += close;
    return out;
}

// The lines as the lookup sees them: each ends at CR or CR LF, a lone LF stays in the line, and
// the last one needs no line end.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Where a line stands with respect to the sought section, by the last line above it that holds
// "[" (the lookup's rule: that line opens the section only when it is exactly "[section]").
struct Place {
    enum Kind {
        AboveSections,  // no line with "[" above it
        InSection,      // under the exact section line
        MisspeltHeader, // under a line meant as the section's, with blanks or other text about it
        OtherSection,   // under "[name]" of another section
        AfterBracket,   // under a line that holds "[" in a value or a comment, which ends the section
    } kind = AboveSections;
    std::size_t line = 0; // that line's number, from 1
    std::string_view text;
};

// A line that holds key in some form: exactly as the lookup takes it ("key=" from the first
// character), or with blanks before the name or between it and "=".
struct KeyLine {
    std::size_t number = 0;
    std::string_view text;
    bool blanks = false;
    Place place;
};

class SettingsLines
{
public:
    SettingsLines(std::string_view text, std::string_view section)
        : m_lines(splitLines(text)), m_header(enclosed('[', AsciiLowered(section), ']'))
    {
    }

    [[nodiscard]] const std::vector<std::string_view>& lines() const { return m_lines; }

    [[nodiscard]] Place placeOf(std::size_t index) const
    {
        for (std::size_t i = index; i-- > 0;) {
            const std::string lower = AsciiLowered(m_lines[i]);
            if (lower.find('[') == std::string::npos)
                continue;
            Place place{Place::AfterBracket, i + 1, m_lines[i]};
            std::string squeezed = lower;
            std::erase_if(squeezed, isBlank);
            const std::string_view bare = Trimmed(lower);
            if (lower == m_header)
                place.kind = Place::InSection;
            else if (squeezed == m_header || squeezed.find(m_header) != std::string::npos)
                place.kind = Place::MisspeltHeader;
            else if (bare.starts_with('[') && bare.ends_with(']') && bare.find('=') == std::string_view::npos)
                place.kind = Place::OtherSection;
            return place;
        }
        return {};
    }

    // The first line that holds key in any form; with exactOnly, only in the lookup's form.
    [[nodiscard]] std::optional<KeyLine> find(std::string_view key) const
    {
        const std::string name = AsciiLowered(key);
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const std::string lower = AsciiLowered(m_lines[i]);
            if (lower.find('[') != std::string::npos)
                continue;
            std::string_view rest = lower;
            const std::size_t before = rest.size();
            while (!rest.empty() && isBlank(rest.front()))
                rest.remove_prefix(1);
            const bool blankBefore = rest.size() != before;
            if (!rest.starts_with(name))
                continue;
            rest.remove_prefix(name.size());
            const std::size_t after = rest.size();
            while (!rest.empty() && isBlank(rest.front()))
                rest.remove_prefix(1);
            if (!rest.starts_with('='))
                continue; // a longer key (Mem_1 in Mem_10=) or no key line at all
            return KeyLine{i + 1, m_lines[i], blankBefore || rest.size() != after, placeOf(i)};
        }
        return std::nullopt;
    }

    // What the lookup finds: a line "key=" from its first character under the exact section line.
    [[nodiscard]] bool lookupFinds(std::string_view key) const
    {
        const std::string pattern = AsciiLowered(key) + "=";
        bool inSection = false;
        for (const std::string_view line : m_lines) {
            const std::string lower = AsciiLowered(line);
            if (lower.find('[') != std::string::npos)
                inSection = lower == m_header;
            else if (inSection && lower.starts_with(pattern))
                return true;
        }
        return false;
    }

private:
    std::vector<std::string_view> m_lines;
    std::string m_header;
};

std::string quoted(std::string_view text)
{
    return enclosed('"', text, '"');
}

// The key line as the lookup takes it: no blanks before the name, none around "=".
std::string corrected(std::string_view text)
{
    const std::size_t equals = text.find('=');
    std::string_view value = text.substr(equals + 1);
    while (!value.empty() && isBlank(value.front()))
        value.remove_prefix(1);
    return std::string(Trimmed(text.substr(0, equals))) + "=" + std::string(value);
}

// Why the lookup passes over this key line, and what to do about it.
std::string explain(const KeyLine& found, std::string_view section)
{
    const std::string header = enclosed('[', section, ']');
    std::string why = "line " + std::to_string(found.number) + ", " + quoted(found.text) + ", ";
    switch (found.place.kind) {
    case Place::InSection:
        break;
    case Place::AboveSections:
        why += "stands above the " + header + " line and so belongs to no section; ";
        break;
    case Place::MisspeltHeader:
        why += "stands under line " + std::to_string(found.place.line) + ", " + quoted(found.place.text) +
               ", which is not read as the section line " + header + ": that line must be exactly " + header +
               ", nothing before or after it; ";
        break;
    case Place::OtherSection:
        why += "stands under another section, " + std::string(Trimmed(found.place.text)) + " on line " +
               std::to_string(found.place.line) + "; ";
        break;
    case Place::AfterBracket:
        why += "stands below line " + std::to_string(found.place.line) + ", " + quoted(found.place.text) +
               ", which holds \"[\" and so ends section " + header + "; ";
        break;
    }
    if (found.blanks)
        why += found.place.kind == Place::InSection ? "has blanks around the name, where none may stand; "
                                                    : "and it has blanks around the name, where none may stand; ";
    const std::string line = found.blanks ? corrected(found.text) : std::string(found.text);
    const std::string where = found.place.kind == Place::InSection ? "" : " in section " + header;
    why += "write it" + where + " as:\n" + line + "\n";
    return why;
}

} // namespace

std::string DescribeMissingKey(const fs::path& path, std::string_view section, std::string_view key)
{
    const std::string missing =
        path.string() + " has no line " + std::string(key) + "=... in section [" + std::string(section) + "]";
    const auto text = ReadSettingsText(path, ReadLimit);
    if (!text)
        return missing;
    const std::string_view start = std::string_view(*text).substr(0, 64 * 1024);
    if (start.find('\n') != std::string_view::npos && start.find('\r') == std::string_view::npos) {
        // The command stands on a line of its own, so that the error box does not break it.
#ifdef _WIN32
        const std::string command =
            "powershell -Command \"(Get-Content '" + path.string() + "') | Set-Content '" + path.string() + "'\"";
#else
        const std::string command = "sed -i 's/$/\\r/' '" + path.string() + "'";
#endif
        return "The lines of " + path.string() + " end with LF only, so the whole file reads as one line and " +
               std::string(key) + " is not found in it. Convert the line ends to CR LF with this command, then " +
               "start the program again:\n" + command + "\n";
    }
    const SettingsLines lines(*text, section);
    const auto found = lines.find(key);
    if (!found)
        return missing;
    return missing + ": " + explain(*found, section);
}

std::vector<std::string> SettingsWarnings(const fs::path& path, std::string_view section,
                                          std::span<const std::string> known)
{
    const auto text = ReadSettingsText(path, ReadLimit);
    if (!text)
        return {};
    const SettingsLines lines(*text, section);
    const std::string header = enclosed('[', AsciiLowered(section), ']');
    std::vector<std::string> warnings;
    std::vector<std::string> named; // keys a warning about a bracket line has named already

    // A line that holds "[" while the section is open ends it: the keys below it are lost.
    bool inSection = false;
    const auto& all = lines.lines();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string lower = AsciiLowered(all[i]);
        if (lower.find('[') == std::string::npos)
            continue;
        const bool closes = inSection && lower != header;
        inSection = lower == header;
        if (!closes)
            continue;
        std::vector<std::string> lost;
        for (const std::string& key : known) {
            if (lines.lookupFinds(key))
                continue;
            const auto found = lines.find(key);
            if (found && found->place.kind == Place::AfterBracket && found->place.line == i + 1)
                lost.push_back(key);
        }
        if (lost.empty())
            continue;
        std::string list;
        for (const std::string& key : lost)
            list += (list.empty() ? "" : ", ") + key;
        warnings.push_back(path.string() + " line " + std::to_string(i + 1) + ", " + quoted(all[i]) +
                           ", holds \"[\" and so ends section [" + std::string(section) +
                           "]; the keys below it will not be read: " + list);
        named.insert(named.end(), lost.begin(), lost.end());
    }

    for (const std::string& key : known) {
        if (std::find(named.begin(), named.end(), key) != named.end() || lines.lookupFinds(key))
            continue;
        if (const auto found = lines.find(key))
            warnings.push_back(path.string() + ": " + key + " will not be read: " + explain(*found, section));
    }
    return warnings;
}

} // namespace kelvra
