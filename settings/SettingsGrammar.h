#pragma once
// The line-and-section rule of kelvra.ini, written once for the lookup, the diagnosis and the
// fuzzer. It differs from common readers on purpose:
// - a line ends at CR or CR LF; a lone LF stays inside the line; the last line needs no line end;
// - any line that holds '[' is a section line: it opens the section only when the whole line,
//   lower-cased, is exactly "[section]", and closes it otherwise; lines above the first section
//   line belong to no section;
// - a key line is a line of the open section, not a section line, that starts at its first
//   character with "key=" in any letter case; its value is the rest of the line verbatim;
// - the first key line in file order wins; a byte-order mark is not skipped.
// Only A to Z are lowered, so that the bytes of any 8-bit code page, and of UTF-8, compare as
// themselves.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra
{

// The text with A to Z in lower case, the one rule by which section and key names match in any
// letter case.
[[nodiscard]] std::string AsciiLowered(std::string_view text);

// The line rule, for a text that arrives in chunks (a file read block by block): each line is
// handed over in parts, in order, and a line that runs on into the next chunk is continued there.
class LineSplitter
{
public:
    // Calls take(part, ends) for each part of a line in chunk; ends marks the part that ends its
    // line. Stops, returning true, as soon as take returns true.
    template <class Take> bool feed(std::string_view chunk, Take&& take)
    {
        while (!chunk.empty()) {
            if (m_afterCr) {
                m_afterCr = false;
                if (chunk.front() == '\n') { // CR LF ends a line like CR alone
                    chunk.remove_prefix(1);
                    continue;
                }
            }
            const std::size_t cr = chunk.find('\r');
            if (cr == std::string_view::npos) {
                m_open = true;
                return take(chunk, false);
            }
            m_afterCr = true;
            m_open = false;
            if (take(chunk.substr(0, cr), true))
                return true;
            chunk.remove_prefix(cr + 1);
        }
        return false;
    }

    // At the end of the text: ends a last line that has no line end.
    template <class Take> bool finish(Take&& take)
    {
        const bool open = m_open;
        m_open = false;
        return open && take(std::string_view(), true);
    }

private:
    bool m_afterCr = false; // a LF at the start of the next chunk belongs to that CR
    bool m_open = false;    // a line has begun and not yet ended
};

// The lines of a text held whole, each without its line end.
[[nodiscard]] std::vector<std::string_view> SplitLines(std::string_view text);

// The section rule and the key rule, for one whole line.
class SectionRule
{
public:
    explicit SectionRule(std::string_view section);

    [[nodiscard]] static bool IsSectionLine(std::string_view line) { return line.find('[') != std::string_view::npos; }
    // Whether line, a section line, opens the section: it is "[section]" in any letter case.
    [[nodiscard]] bool opens(std::string_view line) const;
    // The lower-cased "[section]".
    [[nodiscard]] const std::string& sectionLine() const { return m_sectionLine; }

    // The value when line starts with "key=" in any letter case; keyPrefix is the lower-cased
    // "key=" (KeyPrefix). Says nothing of '[': a section line is no key line.
    [[nodiscard]] static std::optional<std::string_view> KeyValue(std::string_view line, std::string_view keyPrefix);
    [[nodiscard]] static std::string KeyPrefix(std::string_view key) { return AsciiLowered(key) + "="; }

private:
    std::string m_sectionLine;
};

// The lookup's scan of one key, over a text fed in chunks. Only what the rule asks of a line is
// kept: whether it holds '[', its first bytes (enough for the section line and the key) when it
// starts with '[' or the key's first letter, and the whole line only while it may be the key's
// line; so a long line costs no memory, and most lines no copy.
class SettingsScan
{
public:
    // Which line to find: the key line the lookup returns, or a line that starts with "key=" but
    // holds '[' and so is read as a section line (its value is lost to the lookup).
    enum class Find { KeyLine, BracketedKeyLine };

    SettingsScan(std::string_view section, std::string_view key, Find find = Find::KeyLine);

    // Returns true once the line is found: the rest of the text need not be read.
    bool feed(std::string_view chunk);
    // At the end of the text; returns true when the last line was the one.
    bool finish();

    // The found line's value; nothing when there is none (yet).
    [[nodiscard]] const std::optional<std::string>& value() const { return m_value; }

private:
    bool take(std::string_view part, bool ends);
    bool endLine();

    SectionRule m_rule;
    std::string m_keyPrefix;
    Find m_find;
    std::size_t m_headSize; // one more byte than the longer pattern: enough to tell a longer line
    LineSplitter m_lines;
    bool m_inSection = false;
    enum class Keep { Undecided, Line, Nothing } m_keep = Keep::Undecided; // of the line being read
    std::string m_line; // the line being read, cut to m_headSize unless it may be the key's
    bool m_bracket = false;
    std::optional<std::string> m_value;
};

// The value of key in section of a text held whole, as the lookup finds it; nothing when no key
// line has it (an empty value is found).
[[nodiscard]] std::optional<std::string> FindSetting(std::string_view text, std::string_view section,
                                                     std::string_view key,
                                                     SettingsScan::Find find = SettingsScan::Find::KeyLine);

} // namespace kelvra
