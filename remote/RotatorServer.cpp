#include "RotatorServer.h"

#include "numbers.h"

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace kelvra
{
namespace
{

// The limits announced by \dump_state and enforced on set_pos: an azimuth-only rotator.
constexpr double MinAzimuth = 0.0;
constexpr double MaxAzimuth = 360.0;
constexpr double MinElevation = 0.0;
constexpr double MaxElevation = 0.0;

// Return codes as rotctld reports them after "RPRT".
constexpr int Ok = 0;
constexpr int InvalidParameter = -1;
constexpr int NotAvailable = -11;

constexpr const char* InfoText = "KELVRA console";

// Unread input Qt keeps per client; once full, TCP flow control holds the sender back.
constexpr qint64 ReadBufferSize = 4 * (RotatorServer::MaxLineLength + 2);

enum class Kind { GetPos, SetPos, Stop, GetInfo, DumpState, Quit, Unsupported };

struct Command {
    char shortName; // '\0' when the command has only a long name
    std::string_view longName;
    Kind kind;
};

// rotctld's command set; the ones this console cannot do are answered as unavailable.
constexpr std::array Commands{
    Command{'p', "get_pos", Kind::GetPos},
    Command{'P', "set_pos", Kind::SetPos},
    Command{'S', "stop", Kind::Stop},
    Command{'_', "get_info", Kind::GetInfo},
    Command{'\0', "dump_state", Kind::DumpState},
    Command{'q', "quit", Kind::Quit},
    Command{'Q', "quit", Kind::Quit},
    Command{'M', "move", Kind::Unsupported},
    Command{'K', "park", Kind::Unsupported},
    Command{'C', "set_conf", Kind::Unsupported},
    Command{'R', "reset", Kind::Unsupported},
    Command{'1', "dump_caps", Kind::Unsupported},
    Command{'w', "send_cmd", Kind::Unsupported},
    Command{'L', "lonlat2loc", Kind::Unsupported},
    Command{'l', "loc2lonlat", Kind::Unsupported},
    Command{'D', "dms2dec", Kind::Unsupported},
    Command{'d', "dec2dms", Kind::Unsupported},
    Command{'E', "dmmm2dec", Kind::Unsupported},
    Command{'e', "dec2dmmm", Kind::Unsupported},
    Command{'B', "qrb", Kind::Unsupported},
    Command{'A', "a_sp2a_lp", Kind::Unsupported},
    Command{'a', "d_sp2d_lp", Kind::Unsupported},
    Command{'\0', "pause", Kind::Unsupported},
};

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

struct Request {
    bool extended = false; // '+' prefix: echo the command, label the values, always end with RPRT
    QByteArray name;       // long name, or the word as sent when the command is unknown
    Kind kind = Kind::Unsupported;
    QList<QByteArray> args;
};

// One request line (without its line end) split into words; empty when the line is blank.
std::optional<Request> parse(const QByteArray& line)
{
    QList<QByteArray> words = line.simplified().split(' ');
    if (words.front().isEmpty())
        return std::nullopt;
    Request request;
    QByteArray word = words.takeFirst();
    if (word.startsWith('+')) {
        request.extended = true;
        word.remove(0, 1);
    }
    const bool isLong = word.startsWith('\\');
    if (isLong)
        word.remove(0, 1);
    const auto found = std::find_if(Commands.begin(), Commands.end(), [&](const Command& c) {
        return isLong ? c.longName == view(word) : word.size() == 1 && c.shortName == word.front();
    });
    if (found != Commands.end()) {
        request.name = QByteArray(found->longName.data(), static_cast<qsizetype>(found->longName.size()));
        request.kind = found->kind;
    } else {
        request.name = word;
    }
    request.args = std::move(words);
    return request;
}

struct Value {
    QByteArray key; // label in the extended form; empty for a line that is sent as it is
    QByteArray text;
};

QByteArray degrees(double value, int decimals)
{
    return QByteArray::number(value + 0.0, 'f', decimals);
}

std::vector<Value> positionValues(double azimuth)
{
    return {{"Azimuth", degrees(azimuth, 2)}, {"Elevation", degrees(0.0, 2)}};
}

std::vector<Value> dumpState(bool extended)
{
    if (!extended) {
        return {{{}, "1"},
                {{}, "0"},
                {{}, "min_az=" + degrees(MinAzimuth, 6)},
                {{}, "max_az=" + degrees(MaxAzimuth, 6)},
                {{}, "min_el=" + degrees(MinElevation, 6)},
                {{}, "max_el=" + degrees(MaxElevation, 6)},
                {{}, "south_zero=0"},
                {{}, "rot_type=Az"},
                {{}, "done"}};
    }
    return {{"rotctld Protocol Ver", "1"},
            {"Rotor Model", "0"},
            {"Minimum Azimuth", degrees(MinAzimuth, 6)},
            {"Maximum Azimuth", degrees(MaxAzimuth, 6)},
            {"Minimum Elevation", degrees(MinElevation, 6)},
            {"Maximum Elevation", degrees(MaxElevation, 6)},
            {"South Zero", "0"},
            {{}, "rot_type=Az"},
            {{}, "done"}};
}

// The reply in rotctld's layout: plain "get" answers are just the values, one a line, and
// everything else "RPRT code"; the extended form adds the echo line and labels.
QByteArray reply(const Request& request, int code, const std::vector<Value>& values = {})
{
    QByteArray out;
    if (request.extended) {
        out += request.name + ':';
        for (const QByteArray& arg : request.args)
            out += ' ' + arg;
        out += '\n';
    }
    if (code == Ok) {
        for (const Value& value : values) {
            if (request.extended && !value.key.isEmpty())
                out += value.key + ": ";
            out += value.text + '\n';
        }
    }
    if (request.extended || code != Ok || values.empty())
        out += "RPRT " + QByteArray::number(code) + '\n';
    return out;
}

// Checks "az el" against the limits; on success the whole-degree azimuth becomes the target.
int setPosition(const Request& request, const RotatorHooks& hooks)
{
    if (request.args.size() != 2)
        return InvalidParameter;
    const auto azimuth = TextToNumber(view(request.args[0]));
    const auto elevation = TextToNumber(view(request.args[1]));
    if (!azimuth || !elevation || *azimuth < MinAzimuth || *azimuth > MaxAzimuth || *elevation < MinElevation ||
        *elevation > MaxElevation)
        return InvalidParameter;
    const auto whole = RoundToInt16(*azimuth);
    if (!whole)
        return InvalidParameter;
    hooks.moveTo(QString::number(*whole));
    return Ok;
}

struct Outcome {
    QByteArray text;
    bool close = false;
};

Outcome answer(const Request& request, const RotatorHooks& hooks)
{
    const bool noArgs = request.args.isEmpty();
    switch (request.kind) {
    case Kind::GetPos:
        return {noArgs ? reply(request, Ok, positionValues(hooks.position())) : reply(request, InvalidParameter)};
    case Kind::SetPos:
        return {reply(request, setPosition(request, hooks))};
    case Kind::Stop:
        if (!noArgs)
            return {reply(request, InvalidParameter)};
        hooks.stop();
        return {reply(request, Ok)};
    case Kind::GetInfo:
        return {noArgs ? reply(request, Ok, {{"Info", InfoText}}) : reply(request, InvalidParameter)};
    case Kind::DumpState:
        return {noArgs ? reply(request, Ok, dumpState(request.extended)) : reply(request, InvalidParameter)};
    case Kind::Quit:
        return {{}, true};
    case Kind::Unsupported:
        break;
    }
    return {reply(request, NotAvailable)};
}

// Control characters other than TAB, CR and LF, and anything outside 7-bit ASCII.
bool isJunk(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte >= 0x7F;
}

// Called with nothing queued for the client. Qt would queue the reply and send it on the next
// pass of the event loop, switching its write notification on and off for every reply; writing
// to the connected socket at once saves that. What the kernel does not take goes through Qt.
void sendReply(QTcpSocket& client, const QByteArray& reply)
{
    qsizetype sent = 0;
#ifdef Q_OS_UNIX
    sent = std::max<qsizetype>(
        0, ::send(static_cast<int>(client.socketDescriptor()), reply.constData(), reply.size(), MSG_NOSIGNAL));
#endif
    if (sent < reply.size())
        client.write(reply.constData() + sent, reply.size() - sent); // a failure surfaces as a disconnection
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

RotatorServer::RotatorServer(RotatorHooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &RotatorServer::acceptClients);
}

Status RotatorServer::listen(const QHostAddress& address, quint16 port)
{
    if (m_server->listen(address, port))
        return std::nullopt;
    return Failure{error::NetworkSetup, "Remote control cannot listen on address " + address.toString().toStdString() +
                                            " port " + std::to_string(port) + ": " +
                                            m_server->errorString().toStdString()};
}

quint16 RotatorServer::serverPort() const
{
    return m_server->serverPort();
}

void RotatorServer::acceptClients()
{
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        if (m_clients.size() >= MaxClients) {
            client->abort();
            client->deleteLater();
            continue;
        }
        m_clients.push_back(client);
        client->setReadBufferSize(ReadBufferSize);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { serve(client); });
        connect(client, &QTcpSocket::bytesWritten, this, [this, client] { serve(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { forget(client); });
        serve(client);
    }
}

// Answers the client's complete lines in order, one request at a time: each reply goes out in
// one write, and the next line is taken only once the kernel has accepted all of it
// (bytesWritten calls back here otherwise). So a client that does not read its answers stalls
// only itself, and as Qt holds at most ReadBufferSize bytes per client, one turn is short.
// Every line received is answered before an end of input closes the connection (nc does that).
void RotatorServer::serve(QTcpSocket* client)
{
    while (client->state() == QAbstractSocket::ConnectedState && client->bytesToWrite() == 0) {
        const QByteArray head = client->peek(MaxLineLength + 2);
        const qsizetype end = head.indexOf('\n');
        const qsizetype scanned = end < 0 ? head.size() : end;
        if (std::any_of(head.cbegin(), head.cbegin() + scanned, isJunk) || (end < 0 && scanned > MaxLineLength + 1)) {
            drop(client);
            return;
        }
        if (end < 0)
            return; // the rest of the line is still on its way
        QByteArray line = client->read(end + 1);
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > MaxLineLength) {
            drop(client);
            return;
        }
        const std::optional<Request> request = parse(line);
        if (!request)
            continue; // blank line: nothing to answer
        const Outcome outcome = answer(*request, m_hooks);
        if (outcome.close) {
            client->disconnectFromHost();
            return;
        }
        sendReply(*client, outcome.text);
    }
}

void RotatorServer::forget(QTcpSocket* client)
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    disconnect(client, nullptr, this, nullptr);
    client->deleteLater();
}

// Closes a misbehaving client at once, unanswered.
void RotatorServer::drop(QTcpSocket* client)
{
    forget(client);
    client->abort();
}

Result<NetSettings> ParseNetSettings(std::string_view netPort, std::string_view netBind)
{
    NetSettings settings;
    const std::string_view port = trimmed(netPort);
    if (!port.empty()) {
        unsigned number = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (ec != std::errc{} || end != port.data() + port.size() || number > 65535)
            return Failure{error::InvalidValue, "Net_Port in kelvra.ini is \"" + std::string(netPort) +
                                                    "\"; it must be a port number from 1 to 65535, or 0 or "
                                                    "empty to turn remote control off."};
        settings.port = static_cast<quint16>(number);
    }
    const std::string_view bind = trimmed(netBind);
    if (!bind.empty() && !settings.bind.setAddress(QString::fromUtf8(bind.data(), static_cast<qsizetype>(bind.size()))))
        return Failure{error::InvalidValue, "Net_Bind in kelvra.ini is \"" + std::string(netBind) +
                                                "\"; it must be an IP address such as 127.0.0.1 (this computer "
                                                "only) or 0.0.0.0 (every network it is on)."};
    return settings;
}

} // namespace kelvra
