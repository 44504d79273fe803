#include "ConsoleSettings.h"

#include "INIread.h"
#include "KeySpelling.h"
#include "SettingsCheck.h"
#include "TextOutput.h"
#include "numbers.h"

#include <algorithm>
#include <array>

namespace kelvra
{

namespace
{

// The keys read here; the presets' and the remote control's are declared by their owners.
constexpr std::array OwnKeys{"COM_PORT", "Mini_Okno", "Auto_Start"};

class Reader
{
public:
    explicit Reader(const std::filesystem::path& file) : m_file(file), m_name(file.string()) {}

    [[nodiscard]] Result<std::string> operator()(const std::string& key) const
    {
        return ReadSetting(m_file, "Default", key);
    }
    [[nodiscard]] const std::filesystem::path& file() const { return m_file; }
    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    const std::filesystem::path& m_file;
    std::string m_name;
};

// COM_PORT to the serial component; its refusal quotes what the file says.
Status TakePortNumber(const Reader& read, const PortSteps& port, SettingsFileWas was)
{
    const auto value = read("COM_PORT");
    if (!value)
        return value.failure();
    const std::string& text = value.value();
    const auto number = RoundToInt16(LeadingNumber(text));
    if (!number) {
        return Failure{error::Overflow, "Overflow: COM_PORT=" + text + " in " + read.name() +
                                            " is not a port number; set COM_PORT to the number of the serial port"};
    }
    const Status taken = port.setCommPort(*number);
    if (taken.ok())
        return Status::Ok();
    Failure failure = taken.failure();
    // The port number alone ("0") hides what the file says: quote the value and its file.
    if (text.empty())
        failure.description =
            DescribeMissingKey(read.file(), "Default", "COM_PORT", was) + "\n\n" + failure.description;
    else if (!StartsWithNumber(text))
        failure.description = "Invalid port number: COM_PORT=" + text + " in " + read.name() +
                              " is not a number; set COM_PORT to the number of the controller's serial port, "
                              "1 or more (for example COM_PORT=1)";
    else
        failure.description += " (COM_PORT=" + text + " in " + read.name() + ")";
    return failure;
}

// Auto_Start as the check box takes it: 0 clear, 1 ticked, 2 greyed.
Result<std::uint8_t> AutoStart(const Reader& read)
{
    const auto text = read("Auto_Start");
    if (!text)
        return text.failure();
    const auto value = RoundToByte(LeadingNumber(text.value()));
    if (!value || *value > 2) {
        const std::string problem = value ? "Invalid property value: " : "Overflow: ";
        return Failure{value ? error::InvalidValue : error::Overflow,
                       problem + "Auto_Start=" + text.value() + " in " + read.name() +
                           " must be 0 (clear), 1 (ticked) or 2 (greyed)"};
    }
    return *value;
}

} // namespace

std::vector<std::string> KnownSettingsKeys(const std::vector<std::string>& otherKeys)
{
    std::vector<std::string> keys(OwnKeys.begin(), OwnKeys.end());
    for (int n = 1; n <= PresetCount; ++n) {
        keys.push_back(PresetTextKey(n));
        keys.push_back(PresetAzimuthKey(n));
    }
    keys.insert(keys.end(), otherKeys.begin(), otherKeys.end());
    return keys;
}

Result<ConsoleSettings> LoadConsoleSettings(const std::filesystem::path& settingsFile, const PortSteps& port,
                                            const std::vector<std::string>& otherKeys)
{
    // Keys written in a form the lookup passes over, and misspelt ones: said on standard error,
    // the start goes on.
    const auto known = KnownSettingsKeys(otherKeys);
    for (const std::string& warning : SettingsWarnings(settingsFile, "Default", known))
        WriteText(TextStream::Error, "kelvra: warning: " + warning + "\n");
    for (const std::string& warning : MisspeltKeyWarnings(settingsFile, "Default", known))
        WriteText(TextStream::Error, "kelvra: warning: " + warning + "\n");

    // The first lookup makes a missing file empty; the report of the port then says so.
    std::error_code unknown;
    const SettingsFileWas was =
        std::filesystem::symlink_status(settingsFile, unknown).type() == std::filesystem::file_type::not_found
            ? SettingsFileWas::Created
            : SettingsFileWas::There;
    const Reader read(settingsFile);
    if (const Status taken = TakePortNumber(read, port, was); taken.failed())
        return taken.failure();

    ConsoleSettings settings;
    auto presets = LoadPresets(read, read.name());
    if (!presets)
        return presets.failure();
    settings.presets = std::move(presets).value();
    // The captions as text: the file is read once more for its encoding, only when one holds a
    // byte that is not ASCII.
    const bool ascii = std::all_of(settings.presets.begin(), settings.presets.end(), [](const PresetEntry& entry) {
        return std::all_of(entry.text.begin(), entry.text.end(), [](char c) { return (c & 0x80) == 0; });
    });
    if (!ascii) {
        const SettingsEncoding encoding = ReadSettingsEncoding(settingsFile);
        for (PresetEntry& entry : settings.presets)
            entry.text = SettingsValueText(entry.text, encoding);
    }

    if (const Status opened = port.open(); opened.failed())
        return opened.failure();

    const auto mini = read("Mini_Okno");
    if (!mini)
        return mini.failure();
    settings.compact = LeadingNumber(mini.value()) == 1;

    const auto autoStart = AutoStart(read);
    if (!autoStart)
        return autoStart.failure();
    settings.autoStart = autoStart.value();
    return settings;
}

} // namespace kelvra
