#include "INIread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kelvra
{
namespace
{

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

Failure fileFailure(const std::filesystem::path& path, int err)
{
    const int number = err == EACCES || err == EPERM || err == EROFS ? error::PermissionDenied
                       : err == ENOENT                               ? error::FileNotFound
                                                                     : error::FileAccess;
    return {number, "Cannot open the settings file " + path.string() + ": " + std::strerror(err)};
}

// Creates a missing file with length 0 and leaves an existing one as it is. A file that may only
// be read is accepted: reading is all the console does with it.
Status ensureFileExists(const std::filesystem::path& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return fileFailure(path, EISDIR);
    const auto open = [&](const char* mode) {
#ifdef _WIN32
        const std::wstring wide(mode, mode + std::strlen(mode));
        return _wfopen(path.c_str(), wide.c_str());
#else
        return std::fopen(path.c_str(), mode);
#endif
    };
    errno = 0;
    std::FILE* file = open("ab"); // append mode: creates, never truncates
    if (!file && (errno == EACCES || errno == EROFS || errno == EPERM))
        file = open("rb");
    if (!file)
        return fileFailure(path, errno ? errno : EIO);
    std::fclose(file);
    return std::nullopt;
}

} // namespace

std::filesystem::path SettingsPath(const std::filesystem::path& programFolder)
{
    using Text = std::filesystem::path::string_type;
    const Text name = std::filesystem::path(SettingsFile).native();
    return std::filesystem::path(programFolder.native() + Text(1, std::filesystem::path::preferred_separator) + name);
}

Result<std::string> ReadSetting(const std::filesystem::path& path, std::string_view section, std::string_view key)
{
    const std::string sectionPattern = "[" + lowered(section) + "]";
    const std::string keyPattern = lowered(key) + "=";

    if (auto failure = ensureFileExists(path))
        return *failure;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fileFailure(path, errno ? errno : EIO);

    bool inSection = false;
    std::string line;
    while (std::getline(in, line, '\r')) {
        if (in.peek() == '\n')
            in.get(); // CR LF ends a line like CR alone
        const std::string lower = lowered(line);
        if (lower.find('[') != std::string::npos) {
            inSection = lower == sectionPattern;
            continue;
        }
        if (inSection && lower.starts_with(keyPattern))
            return line.substr(keyPattern.size());
    }
    return std::string();
}

std::string DescribeMissingKey(const std::filesystem::path& path, std::string_view section, std::string_view key)
{
    std::string text =
        path.string() + " has no line " + std::string(key) + "=... in section [" + std::string(section) + "]";
    std::ifstream in(path, std::ios::binary);
    char head[64 * 1024];
    in.read(head, sizeof head);
    const std::string_view start(head, static_cast<std::size_t>(in.gcount()));
    if (start.find('\n') != std::string_view::npos && start.find('\r') == std::string_view::npos)
        text += "; its lines end with LF alone, which reads as one single line: save it with CR LF (Windows) line ends";
    return text;
}

} // namespace kelvra
