#pragma once
// The console's own settings from kelvra.ini, read and checked in one place for start-up: the
// port number, the thirty presets and the two window options. The lookups come in start-up's
// order, with the serial port given its number and opened between them, so that of several
// faults the one start-up meets first is reported (a preset that overflows before a port that
// cannot be opened), naming the file by its full path.

#include "Presets.h"
#include "failure.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvra
{

struct ConsoleSettings {
    PresetTable presets;
    bool compact = false;       // Mini_Okno is 1: the compact window
    std::uint8_t autoStart = 0; // Auto_Start: 0 clear, 1 ticked, 2 greyed
};

// The serial component's two steps within the sequence.
struct PortSteps {
    std::function<Status(int number)> setCommPort; // refuses a number it cannot take
    std::function<Status()> open;
};

// Warns on standard error of keys the file holds in a form the lookup passes over, and of unknown
// keys that resemble known ones (KeySpelling.h), then: reads COM_PORT and hands its number to
// port.setCommPort, reads the 60 preset keys (the captions made UTF-8 by the file's encoding,
// SettingsText.h), opens the port, reads Mini_Okno and Auto_Start. Ends at the first failure.
[[nodiscard]] Result<ConsoleSettings> LoadConsoleSettings(const std::filesystem::path& settingsFile,
                                                          const PortSteps& port);

// Every key the console reads, the remote control's included, for the warnings.
[[nodiscard]] std::vector<std::string> KnownSettingsKeys();

} // namespace kelvra
