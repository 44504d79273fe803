#pragma once
// rotctld's computed verbs, which need no rotator: locators, degrees and minutes, great-circle
// bearing and distance (Hamlib's locator.c), answered as Hamlib 4.5's rotctld answers them:
//
//   client:  +\qrb 19 50.5 -71 41.5      # lon1 lat1 lon2 lat2, degrees east and north
//   server:  qrb: 19 50.5 -71 41.5
//   server:  QRB Distance: 6588.593828   # 111.2 km to a degree of arc
//   server:  QRB Azimuth: 299.000000     # rounded to whole degrees, as Hamlib does
//   server:  RPRT 0
//
// Where Hamlib's answer is plainly wrong the sound one is given (docs/remote.md lists them):
// the east and north edges (L 180 -90 4) are in the last square, not wrapped round to the first;
// a latitude beyond ±90, an odd locator length or one over twelve is refused; d and e carry
// 60.000000 seconds or minutes into the next unit; E takes its S/W argument as the sign, not as
// seconds; B gives the bearing of points near (not at) each other's antipode, and 0 rather
// than 360; a refuses a negative distance, or one beyond the whole circle.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::rotctld
{

struct Computed {
    int code = 0; // 0, or Hamlib's negated error: -1 for a bad argument
    // The label in the extended reply, and the value as rotctld prints it.
    std::vector<std::pair<std::string_view, std::string>> values;
};

// The answer to the verb of that long name ("qrb"); empty when it is not a computed verb.
[[nodiscard]] std::optional<Computed> ComputeVerb(std::string_view longName, const std::vector<std::string_view>& args);

} // namespace kelvra::rotctld
