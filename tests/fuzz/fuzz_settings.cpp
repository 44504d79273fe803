// Fuzz target for the settings lookup. The first input byte chooses the key: below 0x80 one of a
// fixed list, otherwise its low four bits give the length of a key taken from the following bytes.
// Its bits 4 to 6 give the block size of a second scan, 1 to 8 bytes. The rest of the input is written as the
// settings file, to one temporary path reused by every run. Every broken property aborts with a
// message, which libFuzzer records as a crash with the input.
// The grammar is SettingsGrammar's, not a copy: the fuzzer checks that the file lookup, which reads
// in blocks, finds what the rule finds in the whole text at any block size, and properties that
// hold whatever the rule (the value is the rest of a key line, letter case does not matter, the
// file is not changed, the diagnosis agrees with the lookup).

#include "INIread.h"
#include "SettingsCheck.h"
#include "SettingsGrammar.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using namespace kelvra;

constexpr std::string_view Section = "Default";

// The console's own keys, letter-case twins, keys that are prefixes of one another and keys made of
// the grammar's own characters. Seed files pick them with the characters '0' to '?'.
constexpr std::array<std::string_view, 16> Keys = {
    "COM_PORT", "Mem_1", "Mem_1_a", "Mem_10", "Mem_30_a", "Mini_Okno", "Auto_Start", "com_port",
    "MEM_2",    "",      "=",       "[",      "Mem_1=",   "a",         "Default",    "x y",
};

void require(bool holds, const char* property, std::string_view key)
{
    if (holds)
        return;
    std::fprintf(stderr, "property failed: %s (key \"%.*s\")\n", property, static_cast<int>(key.size()), key.data());
    std::abort();
}

class TemporaryFile
{
public:
    TemporaryFile()
        : m_path(std::filesystem::temp_directory_path() / ("kelvra-fuzz-" + std::to_string(::getpid()) + ".ini"))
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

const std::filesystem::path& settingsPath()
{
    static const TemporaryFile file;
    return file.path();
}

std::string caseFlipped(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The scan fed blocks of blockSize bytes, as a file of another block size would be read.
std::string scannedInBlocks(std::string_view content, std::string_view key, std::size_t blockSize)
{
    SettingsScan scan(Section, key);
    bool found = false;
    for (std::size_t at = 0; !found && at < content.size(); at += blockSize)
        found = scan.feed(content.substr(at, blockSize));
    if (!found)
        scan.finish();
    return scan.value().value_or("");
}

std::string lookup(std::string_view section, std::string_view key)
{
    const Result<std::string> value = ReadSetting(settingsPath(), section, key);
    require(value.ok(), "a readable regular file never fails", key);
    return value.value();
}

void checkKey(std::string_view key, std::string_view content, std::size_t blockSize)
{
    const std::vector<std::string_view> lines = SplitLines(content);
    const std::string value = lookup(Section, key);
    require(value.find('\r') == std::string::npos, "the value holds no CR", key);
    if (!value.empty()) {
        const std::string pattern = AsciiLowered(key) + "=";
        bool fromKeyLine = false;
        for (const std::string_view line : lines) {
            fromKeyLine = fromKeyLine || (line.size() == pattern.size() + value.size() &&
                                          AsciiLowered(line).starts_with(pattern) && line.ends_with(value));
        }
        require(fromKeyLine, "the value is the rest of a key line", key);
    }
    require(value == FindSetting(content, Section, key).value_or(""), "the file lookup finds what the rule finds", key);
    require(scannedInBlocks(content, key, blockSize) == value, "any block size finds the same", key);
    require(lookup(Section, key) == value, "two lookups agree", key);
    require(lookup(caseFlipped(Section), caseFlipped(key)) == value, "letter case of names does not matter", key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view chosenKey = Keys[0];
    std::size_t blockSize = 1;
    if (!input.empty()) {
        const auto selector = static_cast<unsigned char>(input.front());
        blockSize = ((selector >> 4) & 0x07) + 1;
        input.remove_prefix(1);
        if (selector < 0x80) {
            chosenKey = Keys[selector % Keys.size()];
        } else {
            chosenKey = input.substr(0, selector & 0x0F);
            input.remove_prefix(chosenKey.size());
        }
    }
    const std::string_view content = input;
    {
        std::ofstream out(settingsPath(), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        require(out.good(), "the settings file can be written", chosenKey);
    }

    for (const std::string_view key : {std::string_view("COM_PORT"), std::string_view("Mem_1"), chosenKey})
        checkKey(key, content, blockSize);

    // The diagnosis reads the same file by the same rules: it names the file, and warns of no key
    // that the lookup finds.
    const std::string file = settingsPath().string();
    const std::vector<std::string> known{"COM_PORT", "Mem_1", std::string(chosenKey)};
    for (const std::string& warning : SettingsWarnings(settingsPath(), Section, known)) {
        require(warning.starts_with(file), "a warning names the file", chosenKey);
        for (const std::string& key : known) {
            if (!key.empty() && !lookup(Section, key).empty())
                require(warning.find(key + " will not be read") == std::string::npos, "no warning of a found key", key);
        }
    }
    if (lookup(Section, chosenKey).empty())
        require(DescribeMissingKey(settingsPath(), Section, chosenKey).find(file) != std::string::npos,
                "the description of a missing key names the file", chosenKey);

    std::ifstream in(settingsPath(), std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    require(after == content, "the file content is unchanged", chosenKey);
    return 0;
}
