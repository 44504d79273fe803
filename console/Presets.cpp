#include "Presets.h"

#include "numbers.h"

namespace kelvra
{

std::string PresetTextKey(int n)
{
    return "Mem_" + std::to_string(n);
}

std::string PresetAzimuthKey(int n)
{
    return PresetTextKey(n) + "_a";
}

Result<PresetTable> LoadPresets(const SettingReader& read, const std::string& settingsFile)
{
    PresetTable table;
    for (int n = 1; n <= PresetCount; ++n) {
        PresetEntry& entry = table[static_cast<std::size_t>(n - 1)];
        auto text = read(PresetTextKey(n));
        if (!text)
            return text.failure();
        entry.text = std::move(text).value();

        const std::string azimuthKey = PresetAzimuthKey(n);
        const auto value = read(azimuthKey);
        if (!value)
            return value.failure();
        entry.azimuth = LeadingNumber(value.value());
        entry.wholeDegrees = HoldsWholeDegrees(n);
        if (entry.wholeDegrees) {
            const auto whole = RoundToInt16(entry.azimuth);
            if (!whole) {
                return Failure{error::Overflow, "Overflow: " + azimuthKey + "=" + value.value() + " in " +
                                                    settingsFile +
                                                    " does not fit a whole number from -32768 to 32767; "
                                                    "give the azimuth of preset " +
                                                    std::to_string(n) + " in degrees (0 to 360)"};
            }
            entry.azimuth = *whole;
        }
    }
    return table;
}

std::string PresetAzimuthText(const PresetEntry& entry, char decimalPoint)
{
    return NumberText(entry.azimuth, decimalPoint);
}

bool PresetMatches(const PresetEntry& entry, std::string_view azimuthText, char decimalPoint)
{
    if (entry.wholeDegrees) {
        const auto shown = TextToNumber(azimuthText, decimalPoint);
        return shown && *shown == entry.azimuth;
    }
    return PresetAzimuthText(entry, decimalPoint) == azimuthText;
}

} // namespace kelvra
