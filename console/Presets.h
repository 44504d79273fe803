#pragma once
// The thirty preset memories: a caption and an azimuth each, read once from kelvra.ini
// (keys Mem_n and Mem_n_a in section Default) and read-only afterwards.

#include "failure.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace kelvra
{

inline constexpr int PresetCount = 30;

// Presets 15 and 30 hold their azimuth in whole degrees, rounded at load time; the others keep
// the number as written. The difference shows: 45.5 reads 46 on one and 45.5 on the others.
[[nodiscard]] constexpr bool HoldsWholeDegrees(int n)
{
    return n == 15 || n == 30;
}

struct PresetEntry {
    std::string text;   // caption as the settings file has it, made UTF-8 (SettingsText.h)
    double azimuth = 0; // whole for presets 15 and 30
    bool wholeDegrees = false;
};

using PresetTable = std::array<PresetEntry, PresetCount>; // entry n at index n - 1

// The keys of preset n: its caption (Mem_n) and its azimuth (Mem_n_a).
[[nodiscard]] std::string PresetTextKey(int n);
[[nodiscard]] std::string PresetAzimuthKey(int n);

using SettingReader = std::function<Result<std::string>(const std::string& key)>;

// Looks up Mem_1, Mem_1_a, Mem_2, ... Mem_30_a in that order. Fails when a lookup fails or when
// the azimuth of preset 15 or 30 does not fit a 16-bit whole number; the report names the
// settings file as given.
[[nodiscard]] Result<PresetTable> LoadPresets(const SettingReader& read,
                                              const std::string& settingsFile = "kelvra.ini");

// The azimuth as the preset's label shows it and as a recall writes it into the target box.
[[nodiscard]] std::string PresetAzimuthText(const PresetEntry& entry, char decimalPoint = '.');

// Whether the preset points where the azimuth display says the antenna points. Fractional
// presets compare their text with the display's; whole-degree ones compare numbers.
[[nodiscard]] bool PresetMatches(const PresetEntry& entry, std::string_view azimuthText, char decimalPoint = '.');

} // namespace kelvra
