#include "TextOutput.h"

#include <QByteArray>

#include <cstdio>

#ifdef _WIN32
#include <algorithm>
#include <string>

#include <io.h>
#include <windows.h>
#endif

namespace kelvra
{
namespace
{

[[nodiscard]] std::FILE* FileOf(TextStream stream)
{
    return stream == TextStream::Out ? stdout : stderr;
}

#ifdef _WIN32
// The console behind the C stream, or nothing when it leads to a file, a pipe or nowhere.
[[nodiscard]] HANDLE ConsoleOf(std::FILE* file)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}
#endif

} // namespace

void ConnectTextOutput()
{
#ifdef _WIN32
    const auto unconnected = [](DWORD stream) {
        const HANDLE handle = GetStdHandle(stream);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN;
    };
    const bool out = unconnected(STD_OUTPUT_HANDLE);
    const bool err = unconnected(STD_ERROR_HANDLE);
    if ((!out && !err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (out)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (err)
        (void)std::freopen("CONOUT$", "w", stderr);
#endif
}

void WriteText(TextStream stream, std::string_view utf8)
{
    std::FILE* const file = FileOf(stream);
#ifdef _WIN32
    if (const HANDLE console = ConsoleOf(file)) {
        std::fflush(file);
        const std::wstring wide = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdWString();
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0)
                return;
            done += written;
        }
        return;
    }
#endif
    (void)std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fflush(file);
}

void WriteText(TextStream stream, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    WriteText(stream, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace kelvra
