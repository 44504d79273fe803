#include "SettingsCheck.h"

#include "INIread.h"
#include "numbers.h"

#include <algorithm>
#include <optional>
#include <utility>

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

// The key line as the lookup takes it: no blanks before the name, none around "=".
std::string corrected(std::string_view text)
{
    const std::size_t equals = text.find('=');
    std::string_view value = text.substr(equals + 1);
    while (!value.empty() && isBlank(value.front()))
        value.remove_prefix(1);
    return std::string(Trimmed(text.substr(0, equals))) + "=" + std::string(value);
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
        : m_text(text), m_section(section), m_lines(SplitLines(text)), m_rule(section)
    {
    }

    [[nodiscard]] const std::vector<std::string_view>& lines() const { return m_lines; }

    [[nodiscard]] Place placeOf(std::size_t index) const
    {
        for (std::size_t i = index; i-- > 0;) {
            if (!SectionRule::IsSectionLine(m_lines[i]))
                continue;
            Place place{Place::AfterBracket, i + 1, m_lines[i]};
            const std::string lower = AsciiLowered(m_lines[i]);
            std::string squeezed = lower;
            std::erase_if(squeezed, isBlank);
            const std::string_view bare = Trimmed(lower);
            const std::string& header = m_rule.sectionLine();
            if (m_rule.opens(m_lines[i]))
                place.kind = Place::InSection;
            else if (squeezed.find(header) != std::string::npos)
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
            if (SectionRule::IsSectionLine(m_lines[i]))
                continue;
            const std::string lower = AsciiLowered(m_lines[i]);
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

    // Whether the lookup finds a key line for key.
    [[nodiscard]] bool lookupFinds(std::string_view key) const
    {
        return FindSetting(m_text, m_section, key).has_value();
    }

    [[nodiscard]] const SectionRule& rule() const { return m_rule; }

    // The number, from 1, of the first line that opens the section; 0 when none does.
    [[nodiscard]] std::size_t sectionLine() const
    {
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (SectionRule::IsSectionLine(m_lines[i]) && m_rule.opens(m_lines[i]))
                return i + 1;
        }
        return 0;
    }

    // The first lines of the file as they should read: the section's line on a line of its own
    // above the first key line. A section line below the keys meant as this one (no other
    // section line between) is moved up rather than repeated. The found key line is shown as the
    // lookup takes it; a few lines after the section's are shown, and "..." for the rest.
    [[nodiscard]] std::string opening(const KeyLine& found) const
    {
        const auto keyLike = [this](std::size_t i) {
            return !SectionRule::IsSectionLine(m_lines[i]) && m_lines[i].find('=') != std::string_view::npos;
        };
        std::size_t first = 0;
        while (first < m_lines.size() && !keyLike(first))
            ++first;
        std::size_t moved = m_lines.size();
        for (std::size_t i = first; i < m_lines.size(); ++i) {
            if (!SectionRule::IsSectionLine(m_lines[i]))
                continue;
            const Place::Kind kind = placeOf(i + 1).kind;
            if (kind == Place::InSection || kind == Place::MisspeltHeader)
                moved = i;
            break;
        }
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (i == first)
                lines.push_back("[" + std::string(m_section) + "]");
            if (i == moved)
                continue;
            lines.push_back(i + 1 == found.number && found.blanks ? corrected(m_lines[i]) : std::string(m_lines[i]));
        }
        constexpr std::size_t After = 3; // lines shown below the section's
        const std::size_t shown = std::min(lines.size(), first + 1 + After);
        std::string text;
        for (std::size_t i = 0; i < shown; ++i)
            text += lines[i] + "\n";
        if (shown < lines.size())
            text += "...\n";
        return text;
    }

private:
    std::string_view m_text;
    std::string_view m_section;
    std::vector<std::string_view> m_lines;
    SectionRule m_rule;
};

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Whether the way to put it right is the section's line above the keys: the key stands above
// that line, or the file has no such line at all (nor one meant as it).
bool wantsSectionLine(const KeyLine& found, const SettingsLines& lines)
{
    return found.place.kind == Place::AboveSections ||
           (found.place.kind != Place::MisspeltHeader && lines.sectionLine() == 0);
}

// The section's line put above the keys, with the first lines of the file as they should read.
std::string sectionLineAdvice(const KeyLine& found, const SettingsLines& lines, std::string_view section)
{
    const std::string header = "[" + std::string(section) + "]";
    return "put " + header + " on a line of its own above the keys, so that the first lines of the file read:\n" +
           lines.opening(found);
}

// Why the lookup passes over this key line, and what to do about it.
std::string explain(const KeyLine& found, const SettingsLines& lines, std::string_view section)
{
    const std::string header = "[" + std::string(section) + "]";
    const std::size_t sectionLine = lines.sectionLine();
    std::string why = "line " + std::to_string(found.number) + ", " + quoted(found.text) + ", ";
    switch (found.place.kind) {
    case Place::InSection:
        break;
    case Place::AboveSections:
        why += sectionLine == 0
                   ? "is in no section: the file has no " + header + " line, and a key is read only below that line; "
                   : "stands above the " + header + " line (line " + std::to_string(sectionLine) +
                         ") and so belongs to no section; ";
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
    if (found.place.kind != Place::AboveSections && wantsSectionLine(found, lines))
        why += "and the file has no " + header + " line; ";
    if (found.blanks)
        why += found.place.kind == Place::InSection ? "has blanks around the name, where none may stand; "
                                                    : "and it has blanks around the name, where none may stand; ";
    if (wantsSectionLine(found, lines))
        return why + sectionLineAdvice(found, lines, section);
    const std::string line = found.blanks ? corrected(found.text) : std::string(found.text);
    const std::string where = found.place.kind == Place::InSection ? "" : " in section " + header;
    why += "write it" + where + " as:\n" + line + "\n";
    return why;
}

// The shell command, on a line of its own so that the error box does not break it.
std::string commandLine(const std::string& command)
{
    return ":\n" + command + "\n";
}

bool hasByteOrderMark(std::string_view text)
{
    return text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text as its writer sees it in Notepad: without the byte-order mark, and UTF-16 as UTF-8
// (a lone surrogate as U+FFFD), so that its lines can be told apart and shown.
std::string asWritten(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::string(text.substr(3));
    const bool little = text.starts_with("\xFF\xFE");
    if (!little && !text.starts_with("\xFE\xFF"))
        return std::string(text);
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(text[at]);
        const auto second = static_cast<unsigned char>(text[at + 1]);
        return static_cast<char32_t>(little ? first | (second << 8) : (first << 8) | second);
    };
    std::string out;
    for (std::size_t at = 2; at + 1 < text.size(); at += 2) {
        char32_t c = unit(at);
        if (c >= 0xD800 && c <= 0xDBFF && at + 3 < text.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

// A file that starts with a byte-order mark: Notepad's "UTF-8 with BOM" puts one before line 1,
// which then never equals the section line (when line 1 is meant as that, sectionOnLine1); its
// "Unicode" (UTF-16) gives every character two bytes, so that no line reads as a section or a
// key. `lost` says what that costs.
std::optional<std::string> byteOrderMarkProblem(std::string_view text, const fs::path& path, const std::string& lost,
                                                bool sectionOnLine1 = true)
{
    const std::string file = path.string();
    const bool utf8 = text.starts_with("\xEF\xBB\xBF");
    const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
    if (!utf8 && !utf16)
        return std::nullopt;
#ifdef _WIN32
    // .NET reads the mark and the encoding it names, and writes UTF-8 without a mark.
    const std::string command =
        "powershell -Command \"[IO.File]::WriteAllText('" + file + "', [IO.File]::ReadAllText('" + file + "'))\"";
#else
    const std::string command =
        utf8 ? "sed -i '1s/^\\xEF\\xBB\\xBF//' '" + file + "'"
             : "iconv -f UTF-16 -t UTF-8 '" + file + "' > '" + file + ".new' && mv '" + file + ".new' '" + file + "'";
#endif
    const std::string choose = "In Notepad, save it with File, Save As and the encoding \"UTF-8\" (without BOM) or "
                               "\"ANSI\", or convert it with this command, then start the program again";
    if (utf8)
        return file + " starts with a byte-order mark (Notepad's encoding \"UTF-8 with BOM\"), " +
               "which is read as part of line 1" +
               (sectionOnLine1 ? ", so that [Default] there does not open the section and " + lost
                               : ", so that [Default] cannot open the section there") +
               ". " + choose + commandLine(command);
    return file + " is saved as UTF-16 (Notepad's encoding \"Unicode\", \"UTF-16 LE\" or " +
           "\"UTF-16 BE\"), with two bytes to each character, so that no line of it reads as a section or a key and " +
           lost + ". " + choose + commandLine(command);
}

// Why no line of the file can be read as the writer meant: a byte-order mark, or lines that end
// with LF alone.
std::optional<std::string> formProblem(std::string_view text, const fs::path& path, const std::string& lost,
                                       bool sectionOnLine1)
{
    if (auto problem = byteOrderMarkProblem(text, path, lost, sectionOnLine1))
        return problem;
    const std::string_view start = text.substr(0, 64 * 1024);
    if (start.find('\n') == std::string_view::npos || start.find('\r') != std::string_view::npos)
        return std::nullopt;
#ifdef _WIN32
    const std::string command =
        "powershell -Command \"(Get-Content '" + path.string() + "') | Set-Content '" + path.string() + "'\"";
#else
    const std::string command = "sed -i 's/$/\\r/' '" + path.string() + "'";
#endif
    return "The lines of " + path.string() + " end with LF only, so the whole file reads as one line and " + lost +
           ". Convert the line ends to CR LF with this command, then start the program again" + commandLine(command);
}

} // namespace

std::string DescribeMissingKey(const fs::path& path, std::string_view section, std::string_view key,
                               SettingsFileWas was)
{
    const std::string missing =
        path.string() + " has no line " + std::string(key) + "=... in section [" + std::string(section) + "]";
    if (was == SettingsFileWas::Created)
        return "The settings file " + path.string() + " did not exist and was created empty, so it has no line " +
               std::string(key) + "=... in section [" + std::string(section) + "]";
    const auto text = ReadSettingsText(path, ReadLimit);
    if (!text)
        return missing;
    // A file with a byte-order mark is read as Notepad shows it, for what else stands in the way.
    const std::string written = asWritten(*text);
    const SettingsLines lines(written, section);
    const auto found = lines.find(key);
    if (auto problem = formProblem(*text, path, std::string(key) + " is not found in it", lines.sectionLine() == 1)) {
        if (hasByteOrderMark(*text) && found && !lines.lookupFinds(key) && wantsSectionLine(*found, lines))
            return *problem + "Besides, " + explain(*found, lines, section);
        return *problem;
    }
    if (!found)
        return missing;
    return missing + ": " + explain(*found, lines, section);
}

std::vector<std::string> SettingsWarnings(const fs::path& path, std::string_view section,
                                          std::span<const std::string> known)
{
    const auto text = ReadSettingsText(path, ReadLimit);
    if (!text)
        return {};
    if (hasByteOrderMark(*text)) {
        const std::string written = asWritten(*text);
        const bool sectionOnLine1 = SettingsLines(written, section).sectionLine() == 1;
        return {*byteOrderMarkProblem(*text, path, "no key of section [" + std::string(section) + "] is read",
                                      sectionOnLine1)};
    }
    const SettingsLines lines(*text, section);
    std::vector<std::string> warnings;
    // Each known key the lookup passes over, with the first line that holds it in any form:
    // worked out once, as a file may hold many lines with "[".
    std::vector<std::pair<std::string, KeyLine>> passed;
    for (const std::string& key : known) {
        if (lines.lookupFinds(key))
            continue;
        if (auto found = lines.find(key))
            passed.emplace_back(key, *found);
    }
    std::vector<std::string> named; // keys a warning about a bracket line has named already

    // A line that holds "[" while the section is open ends it: the keys below it are lost.
    bool inSection = false;
    const auto& all = lines.lines();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!SectionRule::IsSectionLine(all[i]))
            continue;
        const bool opens = lines.rule().opens(all[i]);
        const bool closes = inSection && !opens;
        inSection = opens;
        if (!closes)
            continue;
        std::string list;
        for (const auto& [key, found] : passed) {
            if (found.place.kind != Place::AfterBracket || found.place.line != i + 1)
                continue;
            list += (list.empty() ? "" : ", ") + key;
            named.push_back(key);
        }
        if (list.empty())
            continue;
        warnings.push_back(path.string() + " line " + std::to_string(i + 1) + ", " + quoted(all[i]) +
                           ", holds \"[\" and so ends section [" + std::string(section) +
                           "]; the keys below it will not be read: " + list);
    }

    // The keys that want the section's line above them: one warning for all, with the first
    // lines of the file as they should read.
    std::string homeless;
    const KeyLine* firstHomeless = nullptr;
    for (const auto& [key, found] : passed) {
        if (std::find(named.begin(), named.end(), key) != named.end())
            continue;
        if (!wantsSectionLine(found, lines)) {
            warnings.push_back(path.string() + ": " + key + " will not be read: " + explain(found, lines, section));
            continue;
        }
        homeless += (homeless.empty() ? "" : ", ") + key;
        if (!firstHomeless || found.number < firstHomeless->number)
            firstHomeless = &found;
    }
    if (firstHomeless)
        warnings.push_back(path.string() + ": " + homeless +
                           " will not be read: " + explain(*firstHomeless, lines, section));
    return warnings;
}

} // namespace kelvra
