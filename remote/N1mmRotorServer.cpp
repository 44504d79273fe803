#include "N1mmRotorServer.h"

#include "RotatorProtocol.h"
#include "RotatorServer.h"
#include "numbers.h"

#include <QSocketNotifier>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace kelvra
{
namespace
{

struct RotorRequest {
    bool stop = false;
    QString rotor;
    double azimuth = 0; // goazi plus offset, in 0 to 360
};

// Degrees in 0 to 360 (360 itself kept, as the dial shows it).
double normalised(double degrees)
{
    if (degrees >= 0 && degrees <= 360)
        return degrees;
    const double wrapped = std::fmod(degrees, 360.0);
    return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

std::optional<double> degreesIn(const QString& text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    return ParseDegrees({latin.constData(), static_cast<std::size_t>(latin.size())});
}

// A well-formed datagram with N1MMRotor as its one root, no document type declaration.
bool wellFormed(const QByteArray& datagram)
{
    QXmlStreamReader xml(datagram);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::DTD)
            return false;
    }
    return !xml.hasError();
}

std::optional<RotorRequest> parse(const QByteArray& datagram)
{
    if (datagram.size() > N1mmRotorServer::MaxDatagram || !wellFormed(datagram))
        return std::nullopt;
    QXmlStreamReader xml(datagram);
    if (!xml.readNextStartElement() || xml.name() != u"N1MMRotor")
        return std::nullopt;
    RotorRequest request;
    std::optional<QString> goazi;
    QString offset;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"stop") {
            request.stop = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"rotor")
                    request.rotor = xml.readElementText();
                else
                    xml.skipCurrentElement();
            }
        } else if (xml.name() == u"rotor") {
            request.rotor = xml.readElementText();
        } else if (xml.name() == u"goazi") {
            goazi = xml.readElementText();
        } else if (xml.name() == u"offset") {
            offset = xml.readElementText();
        } else {
            xml.skipCurrentElement(); // bidirectional, freqband: nothing this rotator can use
        }
    }
    if (xml.hasError())
        return std::nullopt;
    request.rotor = request.rotor.trimmed();
    if (request.stop)
        return request;
    if (!goazi)
        return std::nullopt;
    const auto azimuth = degreesIn(*goazi);
    const auto shift = offset.trimmed().isEmpty() ? std::optional(0.0) : degreesIn(offset);
    if (!azimuth || !shift || !std::isfinite(*azimuth + *shift))
        return std::nullopt;
    request.azimuth = normalised(*azimuth + *shift);
    return request;
}

bool isPrintable(char c)
{
    return c >= 0x20 && c < 0x7F;
}

Failure badValue(const char* key, std::string_view value, const std::string& rule)
{
    return {error::InvalidValue, std::string(key) + " in kelvra.ini is \"" + std::string(value) + "\"; " + rule};
}

} // namespace

Result<UdpSettings> ParseUdpSettings(std::string_view udpPort, std::string_view udpBind, std::string_view udpRotor,
                                     std::string_view udpReport)
{
    UdpSettings settings;
    if (!Trimmed(udpPort).empty()) {
        const auto port = ParsePort(udpPort);
        if (!port)
            return badValue("Udp_Port", udpPort,
                            "it must be a port number from 1 to 65535 (the loggers use 12040), or 0 or empty to "
                            "turn logger control off.");
        settings.port = *port;
    }
    if (!Trimmed(udpBind).empty()) {
        const auto bind = ParseAddress(udpBind);
        if (!bind)
            return badValue("Udp_Bind", udpBind,
                            "it must be a full IP address such as 127.0.0.1 (this computer only) or 0.0.0.0 "
                            "(every network it is on), an IPv6 address such as ::1, or localhost.");
        settings.bind = *bind;
    }
    const std::string_view rotor = Trimmed(udpRotor);
    if (rotor.size() > MaxRotorName || !std::all_of(rotor.begin(), rotor.end(), isPrintable))
        return badValue("Udp_Rotor", udpRotor,
                        "it must be the rotor's name as the logger knows it, at most " + std::to_string(MaxRotorName) +
                            " printable ASCII characters.");
    settings.rotor = QString::fromLatin1(rotor.data(), static_cast<qsizetype>(rotor.size()));
    settings.reportAddress = settings.bind.isIPv6() ? *ParseAddress("::1") : IpAddress::LocalHost();
    if (const std::string_view report = Trimmed(udpReport); !report.empty()) {
        const auto target = ParseAddressAndPort(report);
        if (!target || target->second == 0)
            return badValue("Udp_Report", udpReport,
                            "it must be an address and a port with a blank between, such as 127.0.0.1 13010 or "
                            "::1 13010.");
        settings.reportAddress = target->first;
        settings.reportPort = target->second;
    }
    if (settings.reportAddress.isIPv6() != settings.bind.isIPv6() ||
        (IsLoopback(settings.bind) && !IsLoopback(settings.reportAddress)))
        return Failure{error::InvalidValue,
                       "Udp_Report in kelvra.ini is \"" +
                           (Trimmed(udpReport).empty()
                                ? settings.reportAddress.toString() + " " + std::to_string(settings.reportPort)
                                : std::string(udpReport)) +
                           "\", but the reports leave from Udp_Bind " + settings.bind.toString() +
                           ", which cannot reach it; give both addresses of one family (IPv4 or IPv6), and a "
                           "loopback Udp_Report for a loopback Udp_Bind."};
    return settings;
}

N1mmRotorServer::N1mmRotorServer(RotatorHooks hooks, UdpSettings settings, QObject* parent, Clock clock)
    : QObject(parent), m_hooks(std::move(hooks)), m_settings(std::move(settings)), m_clock(std::move(clock)),
      m_reportTimer(this),
      m_reportName(m_settings.rotor.isEmpty() ? QByteArray(DefaultRotorName) : m_settings.rotor.toLatin1())
{
    m_reportTimer.setInterval(ReportCheck);
    connect(&m_reportTimer, &QTimer::timeout, this, &N1mmRotorServer::reportHeading);
}

Status N1mmRotorServer::listen()
{
    if (!m_shutDown && !m_reading && m_socket.bind(m_settings.bind, m_settings.port)) {
        m_reading = new QSocketNotifier(static_cast<qintptr>(m_socket.native()), QSocketNotifier::Read, this);
        connect(m_reading, &QSocketNotifier::activated, this, &N1mmRotorServer::readDatagrams);
        m_reportTimer.start();
        return std::nullopt;
    }
    return Failure{error::NetworkSetup, "Logger control cannot listen on address " + m_settings.bind.toString() +
                                            " UDP port " + std::to_string(m_settings.port) + ": " +
                                            (m_shutDown  ? "logger control is shut down"
                                             : m_reading ? "it listens already"
                                                         : m_socket.error())};
}

quint16 N1mmRotorServer::localPort() const
{
    return m_socket.localPort();
}

void N1mmRotorServer::shutDown()
{
    m_shutDown = true;
    m_reportTimer.stop();
    delete m_reading;
    m_reading = nullptr;
    m_socket.close();
}

void N1mmRotorServer::readDatagrams()
{
    // One byte more than allowed, so that an oversized datagram shows as such. What is left waits
    // for the notifier's next call.
    for (int taken = 0; taken < DatagramsPerTurn && !m_shutDown; ++taken) {
        const auto datagram = m_socket.receive(MaxDatagram + 1);
        if (!datagram)
            break;
        handle(QByteArray(datagram->data.data(), static_cast<qsizetype>(datagram->data.size())));
    }
}

void N1mmRotorServer::handle(const QByteArray& datagram)
{
    const std::optional<RotorRequest> request = parse(datagram);
    if (!request || (!m_settings.rotor.isEmpty() && request->rotor != m_settings.rotor) || ControllerSilent(m_hooks))
        return;
    if (request->stop) {
        m_hooks.stop();
        return;
    }
    if (const auto whole = RoundToInt16(request->azimuth))
        m_hooks.moveTo(QString::number(*whole));
}

void N1mmRotorServer::reportHeading()
{
    if (m_shutDown)
        return;
    // Only an azimuth from a complete answer is reported; none while there is none.
    const RemoteReading reading = m_hooks.reading();
    if (reading.state != RemoteReading::State::Azimuth)
        return;
    const long long tenths = std::llround(reading.azimuth * 10);
    const auto now = m_clock();
    if (m_reported == tenths && now - m_reportedAt < ReportEvery)
        return;
    m_reported = tenths;
    m_reportedAt = now;
    const QByteArray report = m_reportName + " @ " + QByteArray::number(tenths);
    (void)m_socket.send({report.constData(), static_cast<std::size_t>(report.size())}, m_settings.reportAddress,
                        m_settings.reportPort);
}

} // namespace kelvra
