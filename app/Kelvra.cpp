#include "Kelvra.h"

#include "INIread.h"
#include "RemoteSettings.h"
#include "TextOutput.h"

#include <QLocale>

namespace kelvra
{
namespace
{

// The regional decimal point, for the numbers shown; the point when it is no single ASCII one.
char RegionalDecimalPoint()
{
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point.front().unicode() < 0x80)
        return static_cast<char>(point.front().unicode());
    return '.';
}

} // namespace

Kelvra::Kelvra(const std::filesystem::path& programFolder)
    : m_settingsPath(SettingsPath(programFolder)),
      m_station(programFolder, m_settingsPath, RegionalDecimalPoint(),
                [](std::string_view line) { WriteText(TextStream::Error, line); }),
      m_window(m_station, m_settingsPath), m_remote(m_station, m_settingsPath)
{
}

Kelvra::~Kelvra()
{
    m_station.finish();
    m_remote.shutDown();
}

Status Kelvra::startUp(const std::function<void()>& beforePortOpens)
{
    std::vector<std::string> otherKeys(RemoteSettingsKeys.begin(), RemoteSettingsKeys.end());
    otherKeys.insert(otherKeys.end(), StationSettingsKeys.begin(), StationSettingsKeys.end());
    if (const Status window = m_window.Load(beforePortOpens, otherKeys); window.failed())
        return window;
    if (const Status remote = m_remote.start(); remote.failed())
        return remote;
    return m_station.readSettings();
}

// A failed start-up leaves the window, and the error box runs an event loop over it: from then on
// nothing may reach the controller and no client is served.
Status Kelvra::Load(const std::function<void()>& beforePortOpens)
{
    const Status status = startUp(beforePortOpens);
    if (status.failed())
        m_station.halt();
    return status;
}

} // namespace kelvra
