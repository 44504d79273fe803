#include "N1mmRotorServer.h"

#include "numbers.h"

#include <QSocketNotifier>
#include <QXmlStreamReader>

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

} // namespace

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
        return Status::Ok();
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
        m_hooks.submit(command::Stop{});
        return;
    }
    if (const auto whole = RoundToInt16(request->azimuth))
        m_hooks.submit(command::MoveTo{*whole});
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
