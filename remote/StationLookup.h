#pragma once
// What the operator typed in the page's station box, made into bearings: degrees as they are, a
// Maidenhead locator's centre, or a callsign or prefix through the country file, with the short
// and long paths from the station's own locator. Plain C++, no Qt.
//
// How a text is read (blanks around dropped, either case):
//   - digits with at most one point ("135", "22.5"): degrees, 0 to 360;
//   - two letters A-R ("JA", "SP"): a prefix when the country file knows it, else a locator's
//     field (with no country file, a field);
//   - a locator of 4 to 10 characters ("KO85", "JO91qs"): a locator;
//   - letters, digits and '/' otherwise: a callsign or a prefix ("SP5ABC", "DL/SP5ABC", "JA1").
// A locator of four or more characters is no callsign's shape (a call has one or two digits
// between letters, a locator's digits come in pairs), so only the two-letter field is in doubt;
// the page shows what was understood.

#include "CountryFile.h"
#include "GreatCircle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra
{

struct StationAnswer {
    enum class Kind { Degrees, Locator, Call };
    Kind kind = Kind::Degrees;
    std::string label; // the locator as written back ("KO85", "JO91qs") or the country's name
    std::string continent;
    int cqZone = 0;
    int ituZone = 0;
    geo::LonLat position; // not for degrees
    geo::Path shortPath;  // for degrees, the bearing alone
    geo::Path longPath;   // not for degrees
};

class StationLookup
{
public:
    // locator: the station's own (Locator), empty when not set. countryFile: the file's path,
    // empty when none was found; it is read here, and a file that cannot be read or parsed leaves
    // calls with the reason. programFolder names where an operator's cty.dat goes, in messages.
    StationLookup(std::string locator, const std::optional<std::filesystem::path>& countryFile,
                  std::filesystem::path programFolder);
    // For the tests: the country file's text already parsed (or not there).
    StationLookup(std::string locator, std::optional<geo::CountryFile> countryFile,
                  std::filesystem::path programFolder);

    // The answer, or what to fix.
    [[nodiscard]] Result<StationAnswer> find(std::string_view text) const;
    // The answer as the page's JSON: {"ok":true,"kind":...} or {"ok":false,"error":"..."}.
    [[nodiscard]] std::string json(std::string_view text) const;

    [[nodiscard]] const std::string& locator() const { return m_locator; }
    [[nodiscard]] bool hasCountryFile() const { return m_countryFile.has_value(); }

private:
    [[nodiscard]] std::optional<std::string> countryFileMissing() const;
    std::string m_locator;
    std::optional<geo::LonLat> m_home;
    std::optional<geo::CountryFile> m_countryFile;
    std::string m_countryFileProblem; // why there is none, when a file was found but not read
    std::filesystem::path m_programFolder;
};

// The text that asks for Locator.
inline constexpr const char* NoLocatorMessage =
    "Set Locator=JO91qs (your station's locator) under [Default] in kelvra.ini to turn to a station.";

// A string as a JSON string, quotes included.
[[nodiscard]] std::string JsonString(std::string_view text);

} // namespace kelvra
