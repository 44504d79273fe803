#include "SettingsGrammar.h"

#include <algorithm>
#include <utility>

namespace kelvra
{
namespace
{

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text, lower-cased, starts with prefix, which is lower case already.
bool startsLowered(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) { return p == lowered(c); });
}

} // namespace

std::string AsciiLowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowered);
    return out;
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    LineSplitter splitter;
    // Within one chunk a line comes in one part, but for the last one without a line end, which
    // comes first unended and is ended by finish().
    std::string_view unended;
    const auto take = [&](std::string_view part, bool ends) {
        if (!ends)
            unended = part;
        else
            lines.push_back(part.empty() && !unended.empty() ? std::exchange(unended, {}) : part);
        return false;
    };
    splitter.feed(text, take);
    splitter.finish(take);
    return lines;
}

SectionRule::SectionRule(std::string_view section) : m_sectionLine("[" + AsciiLowered(section) + "]") {}

bool SectionRule::opens(std::string_view line) const
{
    return line.size() == m_sectionLine.size() && startsLowered(line, m_sectionLine);
}

std::optional<std::string_view> SectionRule::KeyValue(std::string_view line, std::string_view keyPrefix)
{
    if (!startsLowered(line, keyPrefix))
        return std::nullopt;
    return line.substr(keyPrefix.size());
}

SettingsScan::SettingsScan(std::string_view section, std::string_view key, Find find)
    : m_rule(section), m_keyPrefix(SectionRule::KeyPrefix(key)), m_find(find),
      m_headSize(std::max(m_rule.sectionLine().size(), m_keyPrefix.size()) + 1)
{
}

bool SettingsScan::feed(std::string_view chunk)
{
    return m_value || m_lines.feed(chunk, [this](std::string_view part, bool ends) { return take(part, ends); });
}

bool SettingsScan::finish()
{
    return m_value || m_lines.finish([this](std::string_view part, bool ends) { return take(part, ends); });
}

bool SettingsScan::take(std::string_view part, bool ends)
{
    // Only a line that starts with '[' can open the section, and only one that starts with the
    // key's first letter can be its line: of any other, all that counts is whether it holds '['.
    if (m_keep == Keep::Undecided && !part.empty()) {
        const char first = lowered(part.front());
        m_keep = first == '[' || first == m_keyPrefix.front() ? Keep::Line : Keep::Nothing;
    }
    m_bracket = m_bracket || SectionRule::IsSectionLine(part);
    if (m_keep != Keep::Nothing) {
        // The head is kept always; the rest only while the line may be the one sought.
        const std::size_t room = m_line.size() < m_headSize ? m_headSize - m_line.size() : 0;
        m_line.append(part.substr(0, std::min(room, part.size())));
        if (part.size() > room && m_inSection && (m_find == Find::BracketedKeyLine || !m_bracket) &&
            SectionRule::KeyValue(m_line, m_keyPrefix))
            m_line.append(part.substr(room));
    }
    return ends && endLine();
}

bool SettingsScan::endLine()
{
    // A line cut to its head is longer than either pattern, so it neither opens the section nor,
    // as its head does not start with "key=", is the key's line.
    const auto value = m_inSection ? SectionRule::KeyValue(m_line, m_keyPrefix) : std::nullopt;
    if (value && m_bracket == (m_find == Find::BracketedKeyLine))
        m_value = std::string(*value);
    if (m_bracket)
        m_inSection = m_rule.opens(m_line);
    m_line.clear();
    m_bracket = false;
    m_keep = Keep::Undecided;
    return m_value.has_value();
}

std::optional<std::string> FindSetting(std::string_view text, std::string_view section, std::string_view key,
                                       SettingsScan::Find find)
{
    SettingsScan scan(section, key, find);
    if (!scan.feed(text))
        scan.finish();
    return scan.value();
}

} // namespace kelvra
