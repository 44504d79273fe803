#pragma once
// The country file cty.dat, as loggers use it to turn a callsign into a country (an "entity"),
// its zones and a position to point at. Each entity is a header line and a list of prefixes:
//
//   Poland:                   15:  28:  EU:   52.28:   -18.67:    -1.0:  SP:
//       3Z,HF,SN,SO,SP,SQ,SR,=HF0POL/LH,=SN0HQ(14)[28];
//
// name, CQ zone, ITU zone, continent, latitude (north positive), longitude and UTC offset (both
// WEST positive, the reverse of the usual sign), the primary prefix ('*' before it: an entity
// of the WAE list only). A list entry starting with '=' is one exact call; an entry may override
// the entity's CQ zone "(14)", ITU zone "[28]", position "<52.3/-18.7>" (signs as in the header),
// continent "{EU}" and UTC offset "~-1.0~".
//
// A call resolves to the entry of the exact calls that is the whole call, or else to the longest
// prefix entry that begins it. Portable forms are read as loggers read them: DL/SP5ABC and
// SP5ABC/DL are in DL; /P, /M, /QRP and /A are dropped; /MM and /AM are maritime and
// aeronautical mobile, in no entity; SP5ABC/3 is in the area SP3.

#include "Maidenhead.h"
#include "failure.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::geo
{

struct Entity {
    std::string name;
    std::string primaryPrefix; // without the '*'
    bool dxcc = true;          // false for an entity of the WAE list only ('*')
    int cqZone = 0;
    int ituZone = 0;
    std::string continent; // AF, AN, AS, EU, NA, OC, SA
    LonLat position;       // east and north positive
    double utcOffset = 0;  // hours ahead of UTC
};

// What a call resolves to: its entity with the overrides of the entry that matched.
struct Station {
    enum class Kind { Entity, MaritimeMobile, AeronauticalMobile };
    Kind kind = Kind::Entity;
    const Entity* entity = nullptr; // null unless kind is Entity
    std::string matched;            // the entry that matched: "SP", or "=SN0HQ" for an exact call
    int cqZone = 0;
    int ituZone = 0;
    std::string continent;
    LonLat position;
    double utcOffset = 0;
};

class CountryFile
{
public:
    // Reads the file's text. A record that breaks the layout fails with its line number.
    [[nodiscard]] static Result<CountryFile> Parse(std::string_view text);

    // Empty when no entry begins the call (or the call is empty or holds other than letters,
    // digits and '/'). Either case; blanks around are dropped.
    [[nodiscard]] std::optional<Station> Resolve(std::string_view call) const;

    [[nodiscard]] const std::vector<Entity>& entities() const { return m_entities; }

private:
    // One prefix or exact call, with its overrides; a field left at its "none" value takes the
    // entity's own. Kept small (24 bytes; the keys in one string beside), as Debian's file alone
    // holds some 27 000 of them.
    struct Entry {
        std::uint32_t keyAt = 0; // the key is m_keys.substr(keyAt, keyLength)
        std::uint8_t keyLength = 0;
        std::uint16_t entity = 0;
        std::int8_t cqZone = -1; // none: -1
        std::int8_t ituZone = -1;
        std::array<char, 2> continent{}; // none: zeros
        float lat = NoValue;             // none: NaN, as for lon and utcOffset
        float lon = NoValue;
        float utcOffset = NoValue;
    };
    static constexpr float NoValue = std::numeric_limits<float>::quiet_NaN();
    using Entries = std::vector<Entry>; // sorted by key, and searched by halves

    [[nodiscard]] std::string_view key(const Entry& entry) const
    {
        return std::string_view(m_keys).substr(entry.keyAt, entry.keyLength);
    }
    [[nodiscard]] const Entry* find(const Entries& entries, std::string_view key) const;
    [[nodiscard]] Station station(const Entry& entry, bool exact) const;
    [[nodiscard]] std::optional<Station> exactCall(std::string_view call) const;
    [[nodiscard]] std::optional<Station> longestPrefix(std::string_view call) const;

    std::vector<Entity> m_entities;
    std::string m_keys;
    Entries m_exact;
    Entries m_prefixes;
    std::size_t m_longestPrefix = 0;
};

// Where the country file is read from: cty.dat in the program's folder when there is one there
// (operators put the month's file beside the program), else Debian's copy from the package
// hamradio-files; empty when neither is there. The file is Jim Reisert AD1C's, under the MIT
// licence (Debian's copy: /usr/share/doc/hamradio-files/copyright).
inline constexpr const char* DebianCountryFile = "/usr/share/hamradio-files/cty.dat";
[[nodiscard]] std::optional<std::filesystem::path>
ChooseCountryFile(const std::filesystem::path& programFolder,
                  const std::filesystem::path& systemFile = DebianCountryFile);

} // namespace kelvra::geo
