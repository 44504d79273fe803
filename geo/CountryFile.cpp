/*
 * Reads the text of a country file into tables of entities and of call entries, and looks
 * callsigns up in them. Parse builds everything: it walks the text record by record, stores each
 * entity, then its entries, and at the end sorts both entry tables and removes double keys.
 * Resolve depends on that order, since its lookups search by halves; it tries the whole call as an
 * exact entry, then takes portable forms apart, and falls back on the longest prefix. Each hit
 * passes through station, which lays the entry's overrides over its entity's values.
 * ChooseCountryFile stands apart and only picks the path to read from.
 */
#include "CountryFile.h"

#include "numbers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvra::geo
{
namespace
{

constexpr std::string_view Blanks = " \t\r\n";

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

std::optional<int> wholeNumber(std::string_view text)
{
    const auto number = TextToNumber(trimmed(text));
    // The range 0 to 99 lets a zone fit the eight-bit fields of an entry and keeps it apart from
    // -1, which there means no override.
    if (!number || *number != std::trunc(*number) || *number < 0 || *number > 99)
        return std::nullopt;
    return static_cast<int>(*number);
}

bool isCallCharacter(char c)
{
    // Capitals only, so callers pass text through upper first; a small letter would be refused.
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/';
}

std::string upper(std::string_view text)
{
    std::string out(text);
    // Changes a to z alone, whatever the locale; other bytes stay as they are and are then refused
    // by isCallCharacter.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

Failure badRecord(std::size_t line, const std::string& what)
{
    return {error::InvalidValue, "cty.dat, line " + std::to_string(line) + ": " + what};
}

bool onEarth(double lon, double lat)
{
    return lon >= -180.0 && lon <= 180.0 && lat >= -90.0 && lat <= 90.0;
}

// The part of a call before its suffix: up to and with its last digit ("SP5" of SP5ABC).
std::string_view callPrefix(std::string_view call)
{
    // A call without a digit comes back whole, which Resolve allows for when it puts in a call
    // area.
    const auto digit = call.find_last_of("0123456789");
    return digit == std::string_view::npos ? call : call.substr(0, digit + 1);
}

// Suffixes that say how the station works, not where it is.
constexpr std::array<std::string_view, 4> Dropped{"P", "M", "QRP", "A"};

} // namespace

Result<CountryFile> CountryFile::Parse(std::string_view text)
{
    CountryFile file;
    std::size_t line = 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A record may span many lines; only ';' ends it. Without one, end is the text's size,
        // which the check below uses to tell an unfinished record.
        const std::size_t end = std::min(text.find(';', pos), text.size());
        const std::string_view record = text.substr(pos, end - pos);
        const std::size_t lead = std::min(record.find_first_not_of(Blanks), record.size());
        // The newline after the previous ';' belongs to this record, so leading newlines are
        // counted to name the line where the header really starts. This must come before `line`
        // moves on past the whole record.
        const std::size_t recordLine =
            line + static_cast<std::size_t>(
                       std::count(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(lead), '\n'));
        line += static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
        pos = end + 1;
        // Blanks after the last ';' are no record, so they must be passed over before the test for
        // a missing ';'.
        if (trimmed(record).empty())
            continue;
        if (end == text.size())
            return badRecord(recordLine, "the last entity's list does not end with ';'");
        std::array<std::string_view, 8> fields;
        std::size_t at = 0;
        // Leaves `at` just past the eighth colon, where the list of entries begins.
        for (std::string_view& field : fields) {
            const std::size_t colon = record.find(':', at);
            if (colon == std::string_view::npos)
                return badRecord(recordLine, "an entity's header needs eight fields, each ending with ':'");
            field = trimmed(record.substr(at, colon - at));
            at = colon + 1;
        }
        Entity entity;
        entity.name = std::string(fields[0]);
        const auto cq = wholeNumber(fields[1]);
        const auto itu = wholeNumber(fields[2]);
        const auto lat = TextToNumber(fields[4]);
        const auto lon = TextToNumber(fields[5]);
        const auto utc = TextToNumber(fields[6]);
        // The tests for a missing number stand before the uses of its value, as || stops at the
        // first that holds; changing the order could read an empty optional.
        if (entity.name.empty() || !cq || !itu || fields[3].size() != 2 || !lat || !lon || !onEarth(*lon, *lat) ||
            !utc || std::abs(*utc) > 24 || fields[7].empty())
            return badRecord(recordLine, "the header of \"" + entity.name +
                                             "\" is not name, CQ zone, ITU zone, continent, latitude, longitude, "
                                             "UTC offset, prefix");
        entity.cqZone = *cq;
        entity.ituZone = *itu;
        entity.continent = std::string(fields[3]);
        // The file counts west as positive, so the longitude changes sign: -18.67 becomes 18.67
        // east.
        entity.position = {-*lon, *lat};
        // Negating 0 gives -0.0; adding 0.0 turns it into plain 0.0.
        entity.utcOffset = -*utc + 0.0;
        entity.dxcc = !fields[7].starts_with('*');
        entity.primaryPrefix = std::string(fields[7].substr(entity.dxcc ? 0 : 1));
        // Entries hold their entity's index in 16 bits, so a larger table could not be addressed.
        if (file.m_entities.size() >= 0xFFFF)
            return badRecord(recordLine, "too many entities");
        const auto index = static_cast<std::uint16_t>(file.m_entities.size());
        file.m_entities.push_back(std::move(entity));

        std::string_view list = record.substr(at);
        while (!trimmed(list).empty()) {
            const std::size_t comma = std::min(list.find(','), list.size());
            const std::string_view item = trimmed(list.substr(0, comma));
            list = comma < list.size() ? list.substr(comma + 1) : std::string_view{};
            const bool exact = item.starts_with('=');
            const std::string_view body = item.substr(exact ? 1 : 0);
            // The key ends at the first sign that opens an override, or at the end of the item:
            // "SN0HQ(14)[28]" gives the key SN0HQ and leaves "(14)[28]" for the loop below.
            const std::size_t keyEnd = std::min(body.find_first_of("([<{~"), body.size());
            const std::string key = upper(body.substr(0, keyEnd));
            Entry entry;
            entry.entity = index;
            const auto bad = [&] {
                const auto before = record.substr(0, static_cast<std::size_t>(item.data() - record.data()));
                const auto itemLine = line - static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n')) +
                                      static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
                return badRecord(itemLine, "the entry \"" + std::string(item) + "\" of \"" +
                                               file.m_entities.back().name + "\" is not understood");
            };
            // The upper limit on length comes from keyLength, which has eight bits.
            if (key.empty() || key.size() > 0xFF || !std::all_of(key.begin(), key.end(), isCallCharacter))
                return bad();
            // An entry keeps an offset rather than a view, since m_keys may move in memory while
            // it grows. Sorting the entries later leaves the keys where they are.
            entry.keyAt = static_cast<std::uint32_t>(file.m_keys.size());
            entry.keyLength = static_cast<std::uint8_t>(key.size());
            file.m_keys += key;
            for (std::string_view rest = body.substr(keyEnd); !rest.empty();) {
                const char open = rest.front();
                const char close = open == '(' ? ')' : open == '[' ? ']' : open == '<' ? '>' : open == '{' ? '}' : '~';
                // The search starts after the opening sign because '~' closes itself and would
                // otherwise be found at once.
                const std::size_t closing = rest.find(close, 1);
                if (closing == std::string_view::npos)
                    return bad();
                const std::string_view inside = rest.substr(1, closing - 1);
                rest.remove_prefix(closing + 1);
                if (open == '(' || open == '[') {
                    const auto zone = wholeNumber(inside);
                    if (!zone)
                        return bad();
                    (open == '(' ? entry.cqZone : entry.ituZone) = static_cast<std::int8_t>(*zone);
                } else if (open == '<') {
                    const std::size_t slash = inside.find('/');
                    const auto overrideLat = TextToNumber(inside.substr(0, slash));
                    // Without a slash, slash + 1 would wrap round to 0 and read the latitude again
                    // as a longitude, so that case is made to fail.
                    const auto overrideLon =
                        slash == std::string_view::npos ? std::nullopt : TextToNumber(inside.substr(slash + 1));
                    if (!overrideLat || !overrideLon || !onEarth(*overrideLon, *overrideLat))
                        return bad();
                    entry.lon = static_cast<float>(-*overrideLon);
                    entry.lat = static_cast<float>(*overrideLat);
                } else if (open == '{') {
                    if (inside.size() != 2)
                        return bad();
                    entry.continent = {inside[0], inside[1]};
                } else {
                    const auto offset = TextToNumber(inside);
                    if (!offset || std::abs(*offset) > 24)
                        return bad();
                    entry.utcOffset = static_cast<float>(-*offset + 0.0);
                }
            }
            // Exact calls are looked up whole and do not lengthen the search that longestPrefix
            // makes.
            if (!exact)
                file.m_longestPrefix = std::max(file.m_longestPrefix, key.size());
            (exact ? file.m_exact : file.m_prefixes).push_back(std::move(entry));
        }
    }
    // A call listed twice (the file lists some both under an entity of the WAE list and under
    // the DXCC entity that holds it) stays with the DXCC entity; otherwise the first one holds.
    for (Entries* entries : {&file.m_exact, &file.m_prefixes}) {
        // The sort has to be stable: equal keys stay in the order of the file, so the first of a
        // run is also the first listed.
        std::stable_sort(entries->begin(), entries->end(),
                         [&](const Entry& a, const Entry& b) { return file.key(a) < file.key(b); });
        Entries unique;
        unique.reserve(entries->size());
        for (Entry& entry : *entries) {
            if (!unique.empty() && file.key(unique.back()) == file.key(entry)) {
                // The kept entry gives way only when its entity is not DXCC and the new one is. Of
                // three entries WAE, DXCC, DXCC the second stays; of two WAE entries, the first.
                if (!file.m_entities[unique.back().entity].dxcc && file.m_entities[entry.entity].dxcc)
                    unique.back() = std::move(entry);
                continue;
            }
            unique.push_back(std::move(entry));
        }
        unique.shrink_to_fit();
        *entries = std::move(unique);
    }
    file.m_keys.shrink_to_fit();
    return file;
}

Station CountryFile::station(const Entry& entry, bool exact) const
{
    const Entity& entity = m_entities[entry.entity];
    Station out;
    // Points into m_entities, so the Station must not be used after this CountryFile is gone.
    out.entity = &entity;
    out.matched = (exact ? "=" : "") + std::string(key(entry));
    // Zero counts as an override here, since only a negative value means none.
    out.cqZone = entry.cqZone >= 0 ? entry.cqZone : entity.cqZone;
    out.ituZone = entry.ituZone >= 0 ? entry.ituZone : entity.ituZone;
    out.continent = entry.continent[0] != '\0' ? std::string(entry.continent.data(), 2) : entity.continent;
    // Testing the latitude is enough, because Parse sets both coordinates of an override or
    // neither.
    out.position = std::isnan(entry.lat) ? entity.position : LonLat{entry.lon, entry.lat};
    out.utcOffset = std::isnan(entry.utcOffset) ? entity.utcOffset : entry.utcOffset;
    return out;
}

const CountryFile::Entry* CountryFile::find(const Entries& entries, std::string_view wanted) const
{
    // Needs the order that Parse sorted by, plain comparison of the keys. lower_bound gives the
    // first key not less than the one wanted, which may be a different key, hence the test for
    // equality.
    const auto found = std::lower_bound(entries.begin(), entries.end(), wanted,
                                        [&](const Entry& entry, std::string_view k) { return key(entry) < k; });
    return found != entries.end() && key(*found) == wanted ? &*found : nullptr;
}

std::optional<Station> CountryFile::exactCall(std::string_view call) const
{
    if (const Entry* entry = find(m_exact, call))
        return station(*entry, true);
    return std::nullopt;
}

std::optional<Station> CountryFile::longestPrefix(std::string_view call) const
{
    // Begins no longer than the longest prefix known and shortens by one character: with a longest
    // of 3, SP5ABC is tried as SP5, SP and S.
    for (std::size_t length = std::min(call.size(), m_longestPrefix); length > 0; --length) {
        if (const Entry* entry = find(m_prefixes, call.substr(0, length)))
            return station(*entry, false);
    }
    return std::nullopt;
}

std::optional<Station> CountryFile::Resolve(std::string_view text) const
{
    const std::string call = upper(trimmed(text));
    if (call.empty() || !std::all_of(call.begin(), call.end(), isCallCharacter))
        return std::nullopt;
    // Comes before any splitting, since an exact entry may itself hold a slash, such as HF0POL/LH.
    if (auto exact = exactCall(call))
        return exact;
    if (call.find('/') == std::string::npos)
        return longestPrefix(call);

    // The parts are views into `call`, which must stay unchanged while they are in use.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= call.size();) {
        const std::size_t slash = std::min(call.find('/', start), call.size());
        // Empty parts, from a slash at either end or two in a row, are left out; a call of slashes
        // alone gives no parts and ends without a result.
        if (slash > start)
            parts.push_back(std::string_view(call).substr(start, slash - start));
        start = slash + 1;
    }
    // Suffixes after the call: how the station works, or that it is in no country at all.
    for (std::size_t i = parts.size(); i-- > 1;) {
        if (parts[i] == "MM" || parts[i] == "AM") {
            // Entity stays null and the zones stay 0, so a caller has to look at kind before using
            // them.
            Station mobile;
            mobile.kind = parts[i] == "MM" ? Station::Kind::MaritimeMobile : Station::Kind::AeronauticalMobile;
            mobile.matched = "/" + std::string(parts[i]);
            return mobile;
        }
        if (std::find(Dropped.begin(), Dropped.end(), parts[i]) != Dropped.end())
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (parts.size() == 1) {
        // The call without its dropped suffixes has not been looked up yet: SP5ABC/P may match an
        // exact entry for SP5ABC.
        if (auto exact = exactCall(parts[0]))
            return exact;
        return longestPrefix(parts[0]);
    }
    // Of two parts equally long, the first is taken as the prefix at the end, as the comparison
    // there is strict.
    if (parts.size() != 2)
        return std::nullopt;
    if (parts[1].size() == 1 && parts[1][0] >= '0' && parts[1][0] <= '9') {
        // A call area: the call's own prefix with the digit given ("SP5ABC/3": SP3).
        std::string area(callPrefix(parts[0]));
        // A first part without a digit has none to replace, so the area's digit is added at its
        // end.
        if (!area.empty() && area.back() >= '0' && area.back() <= '9')
            area.back() = parts[1][0];
        else
            area += parts[1][0];
        return longestPrefix(area);
    }
    // Working from another country: the shorter part is its prefix ("DL/SP5ABC", "SP5ABC/DL").
    return longestPrefix(parts[1].size() < parts[0].size() ? parts[1] : parts[0]);
}

std::optional<std::filesystem::path> ChooseCountryFile(const std::filesystem::path& programFolder,
                                                       const std::filesystem::path& systemFile)
{
    std::error_code error;
    // The order of the list is the order of preference. With an error code passed in, a path that
    // cannot be examined does not throw but counts as no file, and the next is tried; a folder of
    // that name is passed over too.
    for (const std::filesystem::path& candidate : {programFolder / "cty.dat", systemFile}) {
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

} // namespace kelvra::geo
