#include "KeySpelling.h"

#include "INIread.h"
#include "SettingsGrammar.h"

#include <algorithm>
#include <numeric>

namespace kelvra
{
namespace
{

// A start-up warning reads no more of the file than this.
constexpr std::size_t ReadLimit = 1024 * 1024;

[[nodiscard]] std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

[[nodiscard]] std::size_t Difference(std::size_t a, std::size_t b)
{
    return a > b ? a - b : b - a;
}

[[nodiscard]] bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The runs of digits in text, each without its leading zeros.
[[nodiscard]] std::vector<std::string_view> Numbers(std::string_view text)
{
    std::vector<std::string_view> numbers;
    for (std::size_t i = 0; i < text.size();) {
        if (!IsDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && IsDigit(text[end]))
            ++end;
        std::string_view run = text.substr(i, end - i);
        while (run.size() > 1 && run.front() == '0')
            run.remove_prefix(1);
        numbers.push_back(run);
        i = end;
    }
    return numbers;
}

} // namespace

// Optimal string alignment: Levenshtein's three edits and the swap of two neighbours, over three
// rows of the table.
std::size_t SpellingDistance(std::string_view a, std::string_view b)
{
    const std::string x = AsciiLowered(a);
    const std::string y = AsciiLowered(b);
    std::vector<std::size_t> before(y.size() + 1);
    std::vector<std::size_t> last(y.size() + 1);
    std::vector<std::size_t> row(y.size() + 1);
    std::iota(last.begin(), last.end(), std::size_t{0});
    for (std::size_t i = 1; i <= x.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t change = x[i - 1] == y[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[y.size()];
}

std::optional<std::string> ResembledKey(std::string_view key, std::span<const std::string> known)
{
    const std::string lowered = AsciiLowered(key);
    const auto numbers = Numbers(key);
    std::optional<std::string> best;
    std::size_t bestDistance = MaxSpellingDistance + 1;
    for (const std::string& candidate : known) {
        if (AsciiLowered(candidate) == lowered)
            return std::nullopt;
        if (Difference(candidate.size(), key.size()) > MaxSpellingDistance || Numbers(candidate) != numbers)
            continue;
        const std::size_t distance = SpellingDistance(key, candidate);
        if (distance > MaxSpellingDistance)
            continue;
        const auto nearer = [&] {
            if (distance != bestDistance)
                return distance < bestDistance;
            const std::size_t length = Difference(candidate.size(), key.size());
            const std::size_t bestLength = Difference(best->size(), key.size());
            if (length != bestLength)
                return length < bestLength;
            return candidate.size() > best->size();
        };
        if (!best || nearer()) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<std::string> MisspeltKeyWarnings(std::string_view text, std::string_view section,
                                             std::span<const std::string> known, const std::string& file)
{
    const SectionRule rule(section);
    std::vector<std::string> warnings;
    bool inSection = false;
    const auto lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (SectionRule::IsSectionLine(line)) {
            inSection = rule.opens(line);
            continue;
        }
        const auto equals = line.find('=');
        if (!inSection || equals == std::string_view::npos)
            continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        if (key.empty())
            continue;
        if (const auto meant = ResembledKey(key, known)) {
            warnings.push_back(file + " line " + std::to_string(i + 1) + ": the console knows no key " +
                               std::string(key) + " and does not read it; did you mean " + *meant + "?");
        }
    }
    return warnings;
}

std::vector<std::string> MisspeltKeyWarnings(const std::filesystem::path& path, std::string_view section,
                                             std::span<const std::string> known)
{
    const auto text = ReadSettingsText(path, ReadLimit);
    if (!text)
        return {};
    return MisspeltKeyWarnings(*text, section, known, path.string());
}

} // namespace kelvra
