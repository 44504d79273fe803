#pragma once
// What the server tests share: a server on an ephemeral loopback port whose hooks log every
// call, and a client's way of asking it.

#include "CommandCalls.h"
#include "RotatorServer.h"
#include "SpinUntil.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(kelvra::RemoteReading::State)

namespace kelvra::test
{

inline constexpr double Position = 123.4; // what the hooks report as the dial's azimuth
inline constexpr int Deadline = 5000;     // ms for anything to arrive on the wire

// A server on an ephemeral loopback port whose hooks log every call; with parkSet, as with
// Park_Azimuth in kelvra.ini, it parks too.
struct Rig {
    Rig() = default;
    explicit Rig(bool withPark) : parkSet(withPark) {}

    const bool parkSet = false;
    QStringList calls;
    int positions = 0;
    RemoteReading::State state = RemoteReading::State::Azimuth; // of the controller's last answer
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    RotatorServer server{[this] {
                             RotatorHooks hooks{[this] {
                                                    ++positions;
                                                    return RemoteReading{state, Position};
                                                },
                                                [this](const Command& command) { calls << CallOf(command); }};
                             if (parkSet)
                                 hooks.parkAzimuth = 90;
                             return hooks;
                         }(),
                         nullptr, [this] { return now; }};

    [[nodiscard]] bool start() { return server.listen(IpAddress::LocalHost(), 0).ok(); }

    [[nodiscard]] std::unique_ptr<QTcpSocket> connect() const
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        return socket;
    }
};

inline bool spinUntil(const std::function<bool()>& done, int ms = Deadline)
{
    return kelvra::test::SpinUntil(done, ms);
}

inline bool connected(QTcpSocket& socket)
{
    return spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
}

inline bool closed(QTcpSocket& socket)
{
    return spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
}

// Sends bytes and returns what the first read brings back: a reply must come in one piece.
inline QByteArray ask(QTcpSocket& socket, const QByteArray& bytes)
{
    socket.write(bytes);
    (void)spinUntil([&] { return socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState; });
    return socket.readAll();
}

inline const QByteArray DumpState = "1\n0\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=90.000000\n"
                                    "south_zero=0\nrot_type=Az\ndone\n";
inline const QByteArray DumpStateExtended = "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 0\n"
                                            "Minimum Azimuth: 0.000000\nMaximum Azimuth: 360.000000\n"
                                            "Minimum Elevation: 0.000000\nMaximum Elevation: 90.000000\n"
                                            "South Zero: 0\nrot_type=Az\ndone\nRPRT 0\n";

} // namespace kelvra::test
