// The documentation's example settings: every ```ini block in the README and in docs/*.md is a
// complete kelvra.ini, and the console starts on each one, written as a Windows editor writes it
// (CR LF) into a fresh program folder whose comN, for the COM_PORT the block names, is a real
// pseudo-terminal.

#include "INIread.h"
#include "Kelvra.h"
#include "PseudoTerminal.h"
#include "numbers.h"

#include <QDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

struct IniBlock {
    int line = 0;     // of the opening fence, counted from 1
    std::string text; // with CR LF line ends
};

// The fenced blocks whose fence names the language ini; other fenced blocks are skipped whole
// (a fence line inside one is its text). A bare ``` closes a block.
std::vector<IniBlock> IniBlocks(std::istream& markdown)
{
    std::vector<IniBlock> blocks;
    std::string line;
    int number = 0;
    bool inIni = false;
    bool inOther = false;
    while (std::getline(markdown, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool closing = line.find_first_not_of(' ', 3) == std::string::npos && line.starts_with("```");
        if (inIni) {
            if (closing)
                inIni = false;
            else
                blocks.back().text += line + "\r\n";
        } else if (inOther) {
            inOther = !closing;
        } else if (line.starts_with("```")) {
            inIni = line == "```ini";
            inOther = !inIni;
            if (inIni)
                blocks.push_back({number, {}});
        }
    }
    return blocks;
}

// A socket bound on 127.0.0.1, closed when it goes.
class BoundSocket
{
public:
    BoundSocket(int type, std::uint16_t port) : m_fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (m_bound && type == SOCK_STREAM)
            (void)::listen(m_fd, 1);
    }
    ~BoundSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    [[nodiscard]] std::uint16_t port() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        return m_bound && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0
                   ? ntohs(address.sin_port)
                   : 0;
    }

private:
    int m_fd;
    bool m_bound = false;
};

// A port of this kind that no one holds now.
std::uint16_t FreePort(int type)
{
    return BoundSocket(type, 0).port();
}

// The block with each port that the console listens on (Net_Port, Udp_Port, Web_Port, Pst_Port) replaced by a free
// one: the example's well-known ports may be taken on this machine, by another program or by
// a test beside this one. held receives sockets on the example's own ports, where they are
// free, to show that the run does not need them.
std::string WithFreePorts(const std::string& block, std::vector<std::unique_ptr<BoundSocket>>& held)
{
    std::istringstream lines(block);
    std::string out;
    std::string line;
    while (std::getline(lines, line)) {
        for (const auto& [key, type] : {std::pair{"Net_Port=", SOCK_STREAM}, std::pair{"Udp_Port=", SOCK_DGRAM},
                                        std::pair{"Web_Port=", SOCK_STREAM}, std::pair{"Pst_Port=", SOCK_DGRAM}}) {
            if (!line.starts_with(key))
                continue;
            const auto port = RoundToInt16(LeadingNumber(line.substr(std::string_view(key).size())));
            if (!port || *port <= 0)
                continue;
            held.push_back(std::make_unique<BoundSocket>(type, static_cast<std::uint16_t>(*port)));
            line = key + std::to_string(FreePort(type)) + "\r";
        }
        out += line + "\n";
    }
    return out;
}

} // namespace

class ReadmeTest : public QObject
{
    Q_OBJECT
private slots:
    void findsTheIniBlocks();
    void consoleStartsOnEachExample_data();
    void consoleStartsOnEachExample();
};

void ReadmeTest::findsTheIniBlocks()
{
    std::istringstream markdown("Intro\n"
                                "```ini\n[Default]\nCOM_PORT=1\n```\n"
                                "```sh\n```ini\nnot a block\n```\n"
                                "    [Default]\n    COM_PORT=9\n"
                                "```ini\r\nCOM_PORT=2\r\n```\r\n");
    const auto blocks = IniBlocks(markdown);
    QCOMPARE(blocks.size(), std::size_t(2));
    QCOMPARE(blocks[0].line, 2);
    QCOMPARE(blocks[0].text, std::string("[Default]\r\nCOM_PORT=1\r\n"));
    QCOMPARE(blocks[1].line, 12);
    QCOMPARE(blocks[1].text, std::string("COM_PORT=2\r\n"));
}

void ReadmeTest::consoleStartsOnEachExample_data()
{
    QTest::addColumn<QString>("settings");
    const QDir source(QStringLiteral(KELVRA_SOURCE_DIR));
    QStringList files{QStringLiteral("README.md")};
    for (const QString& name :
         QDir(source.filePath(QStringLiteral("docs"))).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        files << QStringLiteral("docs/") + name;
    for (const QString& file : files) {
        std::ifstream markdown(source.filePath(file).toStdString(), std::ios::binary);
        const auto blocks = IniBlocks(markdown);
        if (file == QLatin1String("README.md") && blocks.empty())
            QTest::newRow("no ```ini block in README.md") << QString();
        for (const auto& block : blocks)
            QTest::newRow(qPrintable(QStringLiteral("%1 line %2").arg(file).arg(block.line)))
                << QString::fromStdString(block.text);
    }
}

void ReadmeTest::consoleStartsOnEachExample()
{
    QFETCH(QString, settings);
    QVERIFY2(!settings.isNull(), "the README must show a complete kelvra.ini in a ```ini block");
    TempFolder folder;
    std::vector<std::unique_ptr<BoundSocket>> held;
    folder.write("kelvra.ini", WithFreePorts(settings.toStdString(), held));
    const auto port = ReadSetting(SettingsPath(folder.path()), "Default", "COM_PORT");
    QVERIFY(port);
    const auto number = RoundToInt16(LeadingNumber(port.value()));
    PseudoTerminal line;
    if (number && *number > 0)
        line.linkAs(folder.path(), *number);
    Kelvra console(folder.path());
    const auto failure = console.Load();
    QVERIFY2(failure.ok(), failure.failed()
                               ? qPrintable(QStringLiteral("start-up ends with error %1: %2\n  the block:\n%3")
                                                .arg(failure.failure().number)
                                                .arg(QString::fromStdString(failure.failure().description),
                                                     QString(settings).remove('\r')))
                               : "");
}

QTEST_MAIN(ReadmeTest)
#include "tst_readme.moc"
