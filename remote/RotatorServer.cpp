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

// The limits announced by \dump_state and enforced on set_pos. The rotator turns in azimuth only;
// an elevation up to 90 (a tracker following a pass) is accepted and ignored.
constexpr double MinAzimuth = 0.0;
constexpr double MaxAzimuth = 360.0;
constexpr double MinElevation = 0.0;
constexpr double MaxElevation = 90.0;

// Return codes as rotctld reports them after "RPRT" (Hamlib's error codes, negated).
constexpr int Ok = 0;
constexpr int InvalidParameter = -1; // RIG_EINVAL
constexpr int TimedOut = -5;         // RIG_ETIMEOUT: the controller does not answer
constexpr int NotAvailable = -11;    // RIG_ENAVAIL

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
    // The extended reply's separator between its parts: '\n' for the '+' prefix, or the
    // prefix itself (';', '|', ','); '\0' for the plain reply.
    char separator = '\0';
    QByteArray name; // long name, or the word as sent when the command is unknown
    Kind kind = Kind::Unsupported;
    QList<QByteArray> args;
};

bool isPrefix(char c)
{
    return c == '+' || c == ';' || c == '|' || c == ',';
}

// One request line (without its line end) split into words; empty when the line is blank.
std::optional<Request> parse(const QByteArray& line)
{
    QList<QByteArray> words = line.simplified().split(' ');
    Request request;
    // A prefix standing alone, blank after it, asks for nothing: rotctld then replies plainly.
    if (words.size() > 1 && words.front().size() == 1 && isPrefix(words.front().front()))
        words.removeFirst();
    if (words.front().isEmpty())
        return std::nullopt;
    QByteArray word = words.takeFirst();
    if (word.size() > 1 && isPrefix(word.front())) {
        request.separator = word.front() == '+' ? '\n' : word.front();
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
    QByteArray key; // label in the extended form; empty for a part that is sent as it is
    QByteArray text;
};
using Values = std::vector<Value>;

QByteArray degrees(double value, int decimals)
{
    return QByteArray::number(value + 0.0, 'f', decimals);
}

Values positionValues(double azimuth)
{
    return {{"Azimuth", degrees(azimuth, 2)}, {"Elevation", degrees(0.0, 2)}};
}

Values dumpState(bool extended)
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
// everything else "RPRT code"; the extended form is the echo, the labelled values and the
// RPRT line, with the separator after each part but the last, which ends with LF.
QByteArray reply(const Request& request, int code, const Values& values = {})
{
    QByteArray out;
    const bool extended = request.separator != '\0';
    const char separator = extended ? request.separator : '\n';
    if (extended) {
        out += request.name + ':';
        for (const QByteArray& arg : request.args)
            out += ' ' + arg;
        out += separator;
    }
    if (code == Ok) {
        for (const Value& value : values) {
            if (extended && !value.key.isEmpty())
                out += value.key + ": ";
            out += value.text + separator;
        }
    }
    if (extended || code != Ok || values.empty())
        out += "RPRT " + QByteArray::number(code) + '\n';
    return out;
}

// Checks "az el" against the limits; on success the whole-degree azimuth becomes the target.
int setPosition(const Request& request, const RotatorHooks& hooks)
{
    if (request.args.size() != 2)
        return InvalidParameter;
    const auto azimuth = ParseDegrees(view(request.args[0]));
    const auto elevation = ParseDegrees(view(request.args[1]));
    if (!azimuth || !elevation || *azimuth < MinAzimuth || *azimuth > MaxAzimuth || *elevation < MinElevation ||
        *elevation > MaxElevation)
        return InvalidParameter;
    const auto whole = RoundToInt16(*azimuth);
    if (!whole)
        return InvalidParameter;
    hooks.moveTo(QString::number(*whole));
    return Ok;
}

QByteArray position(const Request& request, const RotatorHooks& hooks)
{
    if (!request.args.isEmpty())
        return reply(request, InvalidParameter);
    if (hooks.controllerSilent && hooks.controllerSilent())
        return reply(request, TimedOut);
    return reply(request, Ok, positionValues(hooks.position()));
}

QByteArray stop(const Request& request, const RotatorHooks& hooks)
{
    if (!request.args.isEmpty())
        return reply(request, InvalidParameter);
    hooks.stop();
    return reply(request, Ok);
}

QByteArray noArguments(const Request& request, const Values& values)
{
    return request.args.isEmpty() ? reply(request, Ok, values) : reply(request, InvalidParameter);
}

// The reply to a request other than quit.
QByteArray answer(const Request& request, const RotatorHooks& hooks)
{
    switch (request.kind) {
    case Kind::GetPos:
        return position(request, hooks);
    case Kind::SetPos:
        return reply(request, setPosition(request, hooks));
    case Kind::Stop:
        return stop(request, hooks);
    case Kind::GetInfo:
        return noArguments(request, {{"Info", InfoText}});
    case Kind::DumpState:
        return noArguments(request, dumpState(request.separator != '\0'));
    case Kind::Quit:
    case Kind::Unsupported:
        break;
    }
    return reply(request, NotAvailable);
}

// Control characters other than TAB, CR and LF, and anything outside 7-bit ASCII.
bool isJunk(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte >= 0x7F;
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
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

// True when the client has shut down its sending side and everything it sent has been read
// into Qt's buffer.
bool inputEnded(QTcpSocket& client)
{
#ifdef Q_OS_UNIX
    char byte = 0;
    return ::recv(static_cast<int>(client.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#else
    (void)client;
    return false;
#endif
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A decimal number 0 to 255 without leading zeros.
std::optional<quint32> octet(std::string_view text)
{
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    quint32 number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc{} || end != text.data() + text.size() || number > 255)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<double> ParseDegrees(std::string_view text)
{
    if (const auto number = TextToNumber(text, '.'))
        return number;
    return TextToNumber(text, ',');
}

std::optional<quint16> ParsePort(std::string_view text)
{
    const std::string_view port = trimmed(text);
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || number > 65535)
        return std::nullopt;
    return static_cast<quint16>(number);
}

std::optional<QHostAddress> ParseAddress(std::string_view text)
{
    const std::string_view address = trimmed(text);
    if (address == "localhost")
        return QHostAddress(QHostAddress::LocalHost);
    if (address.find(':') != std::string_view::npos) {
        QHostAddress v6;
        if (v6.setAddress(QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size()))) &&
            v6.protocol() == QAbstractSocket::IPv6Protocol)
            return v6;
        return std::nullopt;
    }
    quint32 value = 0;
    std::string_view rest = address;
    for (int i = 0; i < 4; ++i) {
        const auto dot = rest.find('.');
        if ((i < 3) == (dot == std::string_view::npos))
            return std::nullopt; // fewer or more than four numbers
        const auto number = octet(rest.substr(0, dot));
        if (!number)
            return std::nullopt;
        value = value << 8 | *number;
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    return QHostAddress(value);
}

RotatorServer::RotatorServer(RotatorHooks hooks, QObject* parent, Clock clock)
    : QObject(parent), m_hooks(std::move(hooks)), m_clock(std::move(clock)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &RotatorServer::acceptClients);
}

Status RotatorServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_shutDown && m_server->listen(address, port))
        return std::nullopt;
    return Failure{error::NetworkSetup, "Remote control cannot listen on address " + address.toString().toStdString() +
                                            " port " + std::to_string(port) + ": " +
                                            m_server->errorString().toStdString()};
}

quint16 RotatorServer::serverPort() const
{
    return m_server->serverPort();
}

void RotatorServer::shutDown()
{
    m_shutDown = true;
    m_server->close();
    while (!m_clients.empty())
        drop(m_clients.back().socket);
}

void RotatorServer::acceptClients()
{
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        if (m_shutDown || !makeRoom()) {
            client->abort();
            client->deleteLater();
            continue;
        }
        m_clients.push_back({client, m_clock()});
        client->setReadBufferSize(ReadBufferSize);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            heard(client);
            serve(client);
        });
        connect(client, &QTcpSocket::bytesWritten, this, [this, client] { serve(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { finishInput(client); });
        serve(client);
    }
}

// With every place taken, the client silent longest gives its place up if it has been silent
// for IdleTakeover: a tracker that was closed without closing its connection must not keep
// the console from being served for good.
bool RotatorServer::makeRoom()
{
    if (m_clients.size() < MaxClients)
        return true;
    const auto quietest = std::min_element(m_clients.begin(), m_clients.end(),
                                           [](const Client& a, const Client& b) { return a.lastHeard < b.lastHeard; });
    if (m_clock() - quietest->lastHeard < IdleTakeover)
        return false;
    drop(quietest->socket);
    return true;
}

void RotatorServer::heard(QTcpSocket* client)
{
    for (Client& known : m_clients) {
        if (known.socket == client)
            known.lastHeard = m_clock();
    }
}

// Answers the client's complete lines in order, one request at a time: each reply goes out in
// one write, and the next line is taken only once the kernel has accepted all of it
// (bytesWritten calls back here otherwise). So a client that does not read its answers stalls
// only itself, and as Qt holds at most ReadBufferSize bytes per client, one turn is short.
// Every line received is answered before an end of input closes the connection (nc does that);
// a last line without its line end counts once the client has ended its input.
void RotatorServer::serve(QTcpSocket* client)
{
    while (!m_shutDown && client->state() == QAbstractSocket::ConnectedState && client->bytesToWrite() == 0) {
        const QByteArray head = client->peek(MaxLineLength + 2);
        const auto endAt = std::find_if(head.cbegin(), head.cend(), isLineEnd);
        const bool complete = endAt != head.cend();
        const auto length = static_cast<qsizetype>(endAt - head.cbegin());
        if (std::any_of(head.cbegin(), endAt, isJunk) || length > MaxLineLength) {
            drop(client);
            return;
        }
        if (!complete && (head.isEmpty() || !inputEnded(*client)))
            return; // the rest of the line is still on its way
        QByteArray line = client->read(complete ? length + 1 : length);
        line.truncate(length);
        const std::optional<Request> request = parse(line);
        if (!request)
            continue; // blank line (or the LF of a CR LF): nothing to answer
        if (request->kind == Kind::Quit) {
            client->disconnectFromHost();
            return;
        }
        const QByteArray text = answer(*request, m_hooks);
        if (m_shutDown)
            return; // the request ended the console; the connection is gone
        sendReply(*client, text);
    }
}

// The client has gone. A last line without its line end that it sent just before is still
// carried out, though no answer can reach it any more.
void RotatorServer::finishInput(QTcpSocket* client)
{
    const QByteArray rest = client->readAll();
    forget(client);
    if (m_shutDown || rest.size() > MaxLineLength || std::any_of(rest.cbegin(), rest.cend(), isJunk) ||
        std::any_of(rest.cbegin(), rest.cend(), isLineEnd))
        return;
    if (const std::optional<Request> request = parse(rest); request && request->kind != Kind::Quit)
        (void)answer(*request, m_hooks);
}

void RotatorServer::forget(QTcpSocket* client)
{
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [client](const Client& known) { return known.socket == client; }),
                    m_clients.end());
    disconnect(client, nullptr, this, nullptr);
    client->deleteLater();
}

// Closes a client at once, unanswered.
void RotatorServer::drop(QTcpSocket* client)
{
    forget(client);
    client->abort();
}

Result<NetSettings> ParseNetSettings(std::string_view netPort, std::string_view netBind)
{
    NetSettings settings;
    if (!trimmed(netPort).empty()) {
        const auto port = ParsePort(netPort);
        if (!port)
            return Failure{error::InvalidValue, "Net_Port in kelvra.ini is \"" + std::string(netPort) +
                                                    "\"; it must be a port number from 1 to 65535, or 0 or "
                                                    "empty to turn remote control off."};
        settings.port = *port;
    }
    if (!trimmed(netBind).empty()) {
        const auto bind = ParseAddress(netBind);
        if (!bind)
            return Failure{error::InvalidValue, "Net_Bind in kelvra.ini is \"" + std::string(netBind) +
                                                    "\"; it must be a full IP address such as 127.0.0.1 (this "
                                                    "computer only), 0.0.0.0 (every network it is on), an IPv6 "
                                                    "address such as ::1, or localhost."};
        settings.bind = *bind;
    }
    return settings;
}

} // namespace kelvra
