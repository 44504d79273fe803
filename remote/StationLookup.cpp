#include "StationLookup.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kelvra
{
namespace
{

constexpr const char* Forms = "Type degrees (0 to 360), a locator (KO85) or a callsign or prefix (SP5ABC, JA).";

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A locator written back: the field and square upper case, the finer pairs lower case.
std::string locatorLabel(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        out += i < 4 ? upper(text[i]) : lower(text[i]);
    return out;
}

// Numbers as the page prints them, in the C locale whatever the process's (Qt sets it from the
// environment): fixed, and never "-0.0".
std::string fixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    value = std::round(value * scale) / scale + 0.0;
    if (value == 0.0)
        value = 0.0;
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    return std::string(buffer, end);
}

// A bearing to a tenth, 359.95 and up being north again.
std::string bearing(double degrees)
{
    const double tenth = std::round(degrees * 10.0) / 10.0;
    return fixed(tenth >= 360.0 ? tenth - 360.0 : tenth, 1);
}

std::string pathJson(const geo::Path& path)
{
    return "{\"bearing\":" + bearing(path.bearing) + ",\"distance\":" + fixed(path.km, 1) + "}";
}

// A path in a message, as UTF-8 (the page's JSON is), whatever the system's code page.
std::string utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<geo::CountryFile> readCountryFile(const std::optional<std::filesystem::path>& file, std::string& problem)
{
    if (!file)
        return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        problem = "The country file " + utf8(*file) + " cannot be read.";
        return std::nullopt;
    }
    auto parsed = geo::CountryFile::Parse(text.str());
    if (!parsed) {
        problem = "The country file " + utf8(*file) + " is damaged: " + parsed.failure().description;
        return std::nullopt;
    }
    return std::move(parsed).value();
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr char Hex[] = "0123456789abcdef";
            out += "\\u00";
            out += Hex[(c >> 4) & 0xf];
            out += Hex[c & 0xf];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

StationLookup::StationLookup(std::string locator, const std::optional<std::filesystem::path>& countryFile,
                             std::filesystem::path programFolder)
    : m_locator(std::move(locator)), m_programFolder(std::move(programFolder))
{
    m_home = geo::LocatorCentre(m_locator);
    if (m_home)
        m_countryFile = readCountryFile(countryFile, m_countryFileProblem);
}

StationLookup::StationLookup(std::string locator, std::optional<geo::CountryFile> countryFile,
                             std::filesystem::path programFolder)
    : m_locator(std::move(locator)), m_home(geo::LocatorCentre(m_locator)), m_countryFile(std::move(countryFile)),
      m_programFolder(std::move(programFolder))
{
}

std::optional<std::string> StationLookup::countryFileMissing() const
{
    if (m_countryFile)
        return std::nullopt;
    if (!m_countryFileProblem.empty())
        return m_countryFileProblem + " Put a good cty.dat in the program folder " + utf8(m_programFolder) + ".";
#ifdef _WIN32
    return "No country file to look calls up in: put cty.dat (the CTY country files, published monthly) in the "
           "program folder " +
           utf8(m_programFolder) + ".";
#else
    return "No country file to look calls up in: put cty.dat (the CTY country files, published monthly) in the "
           "program folder " +
           utf8(m_programFolder) + ", or install the package hamradio-files.";
#endif
}

Result<StationAnswer> StationLookup::find(std::string_view typed) const
{
    const std::string_view text = trimmed(typed);
    if (text.empty())
        return Failure{error::InvalidValue, Forms};
    StationAnswer answer;
    // Degrees: digits with at most one point.
    if (std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; })) {
        double degrees = -1;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), degrees, std::chars_format::fixed);
        if (std::count(text.begin(), text.end(), '.') > 1 || !std::any_of(text.begin(), text.end(), isDigit) ||
            error != std::errc() || end != text.data() + text.size())
            return Failure{error::InvalidValue, "Degrees are one number, 0 to 360, such as 135 or 22.5."};
        if (degrees > 360.0)
            return Failure{error::InvalidValue, "Degrees go from 0 to 360: " + std::string(text) + " is past 360."};
        answer.kind = StationAnswer::Kind::Degrees;
        answer.shortPath.bearing = degrees;
        return answer;
    }
    if (!std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || isLetter(c) || c == '/'; }) ||
        !std::any_of(text.begin(), text.end(), isLetter))
        return Failure{error::InvalidValue, std::string("Not a station: ") + Forms};
    if (!m_home)
        return Failure{error::InvalidValue, NoLocatorMessage};
    // A field of two letters is a prefix first, when the country file has it ("JA").
    std::optional<geo::Station> station;
    if (geo::IsLocator(text) && text.size() == 2 && m_countryFile)
        station = m_countryFile->Resolve(text);
    if (!station && geo::IsLocator(text)) {
        answer.kind = StationAnswer::Kind::Locator;
        answer.label = locatorLabel(text);
        answer.position = *geo::LocatorCentre(text);
    } else {
        if (!station) {
            if (auto missing = countryFileMissing())
                return Failure{error::FileNotFound, *missing};
            station = m_countryFile->Resolve(text);
        }
        if (!station)
            return Failure{error::InvalidValue,
                           "The country file knows no prefix that begins " + std::string(text) + ". " + Forms};
        if (station->kind != geo::Station::Kind::Entity)
            return Failure{error::InvalidValue,
                           std::string(text) + " is " +
                               (station->kind == geo::Station::Kind::MaritimeMobile ? "maritime" : "aeronautical") +
                               " mobile, in no country: type its locator instead."};
        answer.kind = StationAnswer::Kind::Call;
        answer.label = station->entity->name;
        answer.continent = station->continent;
        answer.cqZone = station->cqZone;
        answer.ituZone = station->ituZone;
        answer.position = station->position;
    }
    const geo::Paths paths = geo::ShortAndLongPath(*m_home, answer.position);
    answer.shortPath = paths.shortPath;
    answer.longPath = paths.longPath;
    return answer;
}

std::string StationLookup::json(std::string_view text) const
{
    const auto found = find(text);
    if (!found)
        return "{\"ok\":false,\"error\":" + JsonString(found.failure().description) + "}";
    const StationAnswer& a = found.value();
    if (a.kind == StationAnswer::Kind::Degrees)
        return "{\"ok\":true,\"kind\":\"degrees\",\"sp\":{\"bearing\":" + fixed(a.shortPath.bearing, 1) + "}}";
    std::string out = "{\"ok\":true,\"kind\":";
    out += a.kind == StationAnswer::Kind::Locator ? "\"locator\"" : "\"call\"";
    out += ",\"label\":" + JsonString(a.label);
    if (a.kind == StationAnswer::Kind::Call)
        out += ",\"continent\":" + JsonString(a.continent) + ",\"cq\":" + std::to_string(a.cqZone) +
               ",\"itu\":" + std::to_string(a.ituZone);
    out += ",\"lat\":" + fixed(a.position.lat, 4) + ",\"lon\":" + fixed(a.position.lon, 4);
    out += ",\"sp\":" + pathJson(a.shortPath) + ",\"lp\":" + pathJson(a.longPath) + "}";
    return out;
}

} // namespace kelvra
