#pragma once
// Loopback ports of each kind that no one holds at the moment of asking, for a test's servers.

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

namespace kelvra::test
{

[[nodiscard]] inline quint16 FreeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

[[nodiscard]] inline quint16 FreeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace kelvra::test
