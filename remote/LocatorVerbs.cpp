/*
 * Computes the answer to a position or bearing verb from its text arguments. ComputeVerb finds the
 * verb's name in a table, compares the argument count and calls the function listed there. That
 * function parses its arguments before it calculates, and gives back either code 0 with labelled,
 * already printed values or the shared Refused. Nothing is kept from one call to the next, so the
 * verbs can be asked in any order.
 */
#include "LocatorVerbs.h"

#include "Maidenhead.h"
#include "numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

namespace kelvra::rotctld
{
namespace
{

constexpr int Ok = 0;
constexpr int InvalidParameter = -1; // RIG_EINVAL

// Hamlib's constants: a degree of arc is 60 nautical miles, and its radian is 180 / pi.
constexpr double ArcInKm = 111.2;
constexpr double Radian = 180.0 / std::numbers::pi;

using Args = std::vector<std::string_view>;
// Code -1 and no values: the one answer for a wrong argument count, text that does not parse and a
// value out of range.
const Computed Refused{InvalidParameter, {}};

// Numbers as "%f" and "%d" print them, in the C locale whatever the console's.
std::string fixed(double value)
{
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that makes 317 characters, so 400 hold any value and the error code of to_chars needs no
    // look.
    std::array<char, 400> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 6).ptr;
    return {text.data(), end};
}

std::string whole(int value)
{
    return std::to_string(value);
}

std::optional<double> real(std::string_view text)
{
    return ParseDegrees(text);
}

std::optional<int> integer(std::string_view text)
{
    // from_chars takes a minus but no plus, so a leading plus is dropped first. "+-5" keeps its
    // plus and so fails, where dropping it would let it pass as -5.
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "12x" stops at the x and is refused, and so is a
    // value too large for an int, which from_chars reports in ec.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The parts of dec2dms: degrees brought into -180 to 180, then taken apart as a magnitude and a
// sign (sw 1: south or west).
struct Dms {
    int degrees = 0;
    int minutes = 0;
    double seconds = 0;
    int sw = 0;
};

Dms dec2dms(double dec)
{
    // Shifts by half a turn, wraps and shifts back. fmod keeps the sign of its first operand,
    // hence a branch for each sign: 190 gives 370, then 10, then -170; -190 gives -370, then -10,
    // then 170.
    double st = dec >= 0.0 ? std::fmod(dec + 180, 360) - 180 : std::fmod(dec - 180, 360) + 180;
    Dms out;
    // 180 comes out of the wrap as -180. Leaving that value out of the test gives 180 and -180 the
    // same answer, 180 degrees with sw 0.
    out.sw = st < 0.0 && st != -180 ? 1 : 0;
    st = std::fabs(st);
    out.degrees = static_cast<int>(std::floor(st));
    // The fraction left over is scaled to the next unit each time: 71.75 leaves 0.75, which is 45
    // minutes and 0 seconds.
    st = 60. * (st - out.degrees);
    out.minutes = static_cast<int>(std::floor(st));
    out.seconds = 60. * (st - out.minutes);
    return out;
}

Computed lonlat2loc(const Args& args)
{
    const auto lon = real(args[0]);
    const auto lat = real(args[1]);
    const auto length = integer(args[2]);
    // The length counts characters while ToLocator takes pairs, so 6 is passed on as 3. This test
    // looks at parity alone; a length out of range is refused through ToLocator's empty result.
    if (!lon || !lat || !length || *length % 2 != 0)
        return Refused;
    auto locator = geo::ToLocator({*lon, *lat}, *length / 2);
    if (!locator)
        return Refused;
    for (char& c : *locator)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return {Ok, {{"Locator", *locator}}};
}

Computed loc2lonlat(const Args& args)
{
    // The answer is the middle of the square, so a position turned into a locator and back moves
    // to that middle.
    const auto centre = geo::LocatorCentre(args[0], geo::MaxHamlibLocatorPairs);
    if (!centre)
        return Refused;
    return {Ok, {{"Longitude", fixed(centre->lon)}, {"Latitude", fixed(centre->lat)}}};
}

Computed dms2dec(const Args& args)
{
    const auto degrees = integer(args[0]);
    const auto minutes = integer(args[1]);
    const auto seconds = real(args[2]);
    const auto sw = integer(args[3]);
    if (!degrees || !minutes || !seconds || !sw)
        return Refused;
    // Every part counts as a magnitude; the sign is sw's alone.
    const double st = std::fabs(static_cast<double>(*degrees)) + std::fabs(static_cast<double>(*minutes)) / 60. +
                      std::fabs(*seconds) / 3600.;
    // Only an sw of exactly 1 makes the result negative. 10 30 36 with sw 1 is 10 + 0.5 + 0.01,
    // printed as -10.510000.
    return {Ok, {{"Dec Degrees", fixed(*sw == 1 ? -st : st)}}};
}

Computed dec2dms(const Args& args)
{
    const auto dec = real(args[0]);
    if (!dec)
        return Refused;
    Dms dms = dec2dms(*dec);
    // Compares the printed text because the rounding happens in printing: 59.9999999 is below 60
    // but prints as 60.000000. The carry can run through both units, so 9 59 59.9999999 becomes 10
    // 0 0.
    if (fixed(dms.seconds) == "60.000000") { // printed rounded up: a whole minute more
        dms.seconds = 0;
        if (++dms.minutes == 60) {
            dms.minutes = 0;
            ++dms.degrees;
        }
    }
    return {Ok,
            {{"Degrees", whole(dms.degrees)},
             {"Minutes", whole(dms.minutes)},
             {"Seconds", fixed(dms.seconds)},
             {"S/W", whole(dms.sw)}}};
}

Computed dmmm2dec(const Args& args)
{
    const auto degrees = integer(args[0]);
    const auto minutes = real(args[1]);
    const auto sw = integer(args[2]);
    if (!degrees || !minutes || !sw)
        return Refused;
    // The sign is again sw's alone: 10 and 30.6 with sw 1 give -10.510000.
    const double st = std::fabs(static_cast<double>(*degrees)) + (std::fabs(*minutes) / 60) + (0.0 / 3600);
    return {Ok, {{"Dec Deg", fixed(*sw == 1 ? -st : st)}}};
}

Computed dec2dmmm(const Args& args)
{
    const auto dec = real(args[0]);
    if (!dec)
        return Refused;
    const Dms dms = dec2dms(*dec);
    int degrees = dms.degrees;
    // The seconds go back into the minutes as a fraction: 12.51 is taken apart as 12, 30 and 36,
    // and gives 30.6 minutes. The carry is tested on this sum, since it is the figure printed.
    double minutes = static_cast<double>(dms.minutes) + dms.seconds / 60;
    if (fixed(minutes) == "60.000000") { // printed rounded up: a whole degree more
        minutes = 0;
        ++degrees;
    }
    return {Ok, {{"Degrees", whole(degrees)}, {"Dec Minutes", fixed(minutes)}, {"S/W", whole(dms.sw)}}};
}

// Hamlib's qrb, step for step so that the figures agree to the last digit printed.
Computed qrb(const Args& args)
{
    std::array<double, 4> in{};
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto value = real(args[i]);
        if (!value)
            return Refused;
        in[i] = *value;
    }
    auto [lon1, lat1, lon2, lat2] = in;
    // The limits are tested while the values are still degrees, before the poles are shifted and
    // the radians taken.
    if (lat1 > 90.0 || lat1 < -90.0 || lat2 > 90.0 || lat2 < -90.0 || lon1 > 180.0 || lon1 < -180.0 || lon2 > 180.0 ||
        lon2 < -180.0)
        return Refused;
    // Off the pole by a hair, so that the bearing from it is that of the meridian given.
    const auto offPole = [](double lat) { return lat == 90.0 ? 89.999999999 : lat == -90.0 ? -89.999999999 : lat; };
    lat1 = offPole(lat1) / Radian;
    lat2 = offPole(lat2) / Radian;
    lon1 /= Radian;
    lon2 /= Radian;
    // Cosine of the arc between the points, by the spherical law of cosines. Rounding can push it
    // slightly past 1 or -1, where acos gives NaN; the two tests below catch both ends before acos
    // is called.
    const double cosArc = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(lon2 - lon1);
    // The same point, or the antipode, where every bearing leads: bearing 0. (Hamlib takes
    // anything within 0.08° of the antipode for it.)
    if (cosArc > .999999999999999)
        return {Ok, {{"QRB Distance", fixed(0.0)}, {"QRB Azimuth", fixed(0.0)}}};
    // Half the circle, 180 degrees at 111.2 km, is 20016 km.
    if (cosArc < -.999999999999999)
        return {Ok, {{"QRB Distance", fixed(180.0 * ArcInKm)}, {"QRB Azimuth", fixed(0.0)}}};
    const double distance = ArcInKm * Radian * std::acos(cosArc);
    double az = Radian *
                std::atan2(std::sin(lon2 - lon1) * std::cos(lat2),
                           (std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(lon2 - lon1)));
    // atan2 gives -180 to 180; adding a turn and wrapping makes -61 into 299.
    az = std::fmod(360.0 + az, 360.0);
    if (az < 0.0)
        az += 360.0;
    else if (az >= 360.0)
        az -= 360.0;
    // Rounds to the nearest whole degree, halves upwards. 359.6 becomes 360 here, which the return
    // below prints as 0.
    az = std::floor(az + 0.5);
    return {Ok, {{"QRB Distance", fixed(distance)}, {"QRB Azimuth", fixed(az == 360.0 ? 0.0 : az)}}};
}

Computed longPathAzimuth(const Args& args)
{
    const auto az = real(args[0]);
    if (!az || *az < 0.0 || *az > 360.0)
        return Refused;
    // The opposite bearing: 90 gives 270 and 270 gives 90. North, written as 0 or as 360, gives
    // 180, and 180 gives 0 rather than 360.
    double lp = 0;
    if (*az == 0.0 || *az == 360.0)
        lp = 180.0;
    else if (*az < 180.0)
        lp = 180.0 + *az;
    else if (*az == 180.0)
        lp = 0.0;
    else
        lp = (180.0 - *az) * -1.0;
    return {Ok, {{"Long Path Deg", fixed(lp)}}};
}

Computed longPathDistance(const Args& args)
{
    const auto km = real(args[0]);
    if (!km || *km < 0.0 || *km > ArcInKm * 360.0)
        return Refused;
    // The rest of the full circle of 40032 km: a short path of 10000 km leaves 30032.
    return {Ok, {{"Long Path km", fixed((ArcInKm * 360.0) - *km)}}};
}

struct Verb {
    std::string_view name;
    // The compute functions index args without looking at its size, so this count must match the
    // indexes the function reads.
    std::size_t arguments;
    Computed (*compute)(const Args&);
};

// dec2dms names two functions here; the pointer type in Verb selects the one that takes Args.
constexpr std::array Verbs{
    Verb{"lonlat2loc", 3, lonlat2loc},
    Verb{"loc2lonlat", 1, loc2lonlat},
    Verb{"dms2dec", 4, dms2dec},
    Verb{"dec2dms", 1, dec2dms},
    Verb{"dmmm2dec", 3, dmmm2dec},
    Verb{"dec2dmmm", 1, dec2dmmm},
    Verb{"qrb", 4, qrb},
    Verb{"a_sp2a_lp", 1, longPathAzimuth},
    Verb{"d_sp2d_lp", 1, longPathDistance},
};

} // namespace

std::optional<Computed> ComputeVerb(std::string_view longName, const std::vector<std::string_view>& args)
{
    for (const Verb& verb : Verbs) {
        // A known verb with the wrong number of arguments is Refused, while an unknown name falls
        // through to the empty result, so the caller can tell the two apart.
        if (verb.name == longName)
            return args.size() == verb.arguments ? verb.compute(args) : Refused;
    }
    return std::nullopt;
}

} // namespace kelvra::rotctld
