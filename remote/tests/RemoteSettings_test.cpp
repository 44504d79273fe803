// The remote-control settings of the rotctld server and the address text they are written in.

#include "RemoteSettings.h"
#include "ServerRig.h"
#include "TempFolder.h"

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

using namespace kelvra;
using namespace kelvra::test;

// Qt Test runs the private slots; one whose name ends in _data fills the table for its namesake,
// which then runs once per row. locator() loops over its own cases instead, and pstAndPark() and
// locatorStopsStartUp() go through a real file.
class RemoteSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void settings_data();
    void settings();
    void pstAndPark_data();
    void pstAndPark();
    void webSettings_data();
    void webSettings();
    void locator();
    void locatorStopsStartUp();
};

void RemoteSettingsTest::addresses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected"); // the address's text; empty when refused
    // When true, the expected text must also be what QHostAddress gives, and for an empty one Qt
    // must refuse the text as well.
    QTest::addColumn<bool>("likeQt");      // QHostAddress reads it so too

    QTest::newRow("upper case, leading zeros") << QByteArray("2001:0DB8::0001") << "2001:db8::1" << true;
    // The longest run of zeros is the one shortened: the three after the 2 become "::", while the
    // two before it are written out.
    QTest::newRow("eight groups") << QByteArray("1:0:0:2:0:0:0:3") << "1:0:0:2::3" << true;
    // The "::" stands for the three groups missing from eight, which makes two runs of three
    // zeros. The first is shortened and the second written out.
    QTest::newRow("equal runs: the first") << QByteArray("1:0:0:0:2::") << "1::2:0:0:0" << true;
    // Here "::" stands for a single zero group, and a lone zero is written as 0, not as "::".
    QTest::newRow("lone zero group kept") << QByteArray("1:2:3:4:5:6:7::") << "1:2:3:4:5:6:7:0" << true;
    QTest::newRow("leading zero group kept") << QByteArray("::2:3:4:5:6:7:8") << "0:2:3:4:5:6:7:8" << true;
    QTest::newRow("run at the end") << QByteArray("a:b:c:d:e:f:0:0") << "a:b:c:d:e:f::" << true;
    QTest::newRow("IPv4-mapped") << QByteArray("::ffff:1.2.3.4") << "::ffff:1.2.3.4" << true;
    // Qt writes the obsolete IPv4-compatible form in dotted decimal, which turns a listening
    // address of ::1:4533 into ::0.1.69.51 in an error message; here only a mapped one is dotted.
    QTest::newRow("IPv4-compatible") << QByteArray("0::0:1.2.3.4") << "::102:304" << false;
    QTest::newRow("IPv4-compatible, low") << QByteArray("::1:0") << "::1:0" << false;
    // The 4533 is read as a hex group, its bytes 0x45 and 0x33 being the 69 and 51 of the note
    // above. A port run on to an address cannot be told from one more group.
    QTest::newRow("address and port run together") << QByteArray("::1:4533") << "::1:4533" << false;
    // The four numbers make the groups 0 and 0x100, and the first of these joins the run of zeros
    // before it.
    QTest::newRow("low groups as hex") << QByteArray("::0.0.1.0") << "::100" << true;
    // A dotted part fills the last two groups: 1.2 becomes 0x0102 and 3.4 becomes 0x0304, written
    // without their leading zeros.
    QTest::newRow("dotted after six groups") << QByteArray("1:2:3:4:5:6:1.2.3.4") << "1:2:3:4:5:6:102:304" << true;
    QTest::newRow("dotted after a prefix") << QByteArray("64:ff9b::1.2.3.4") << "64:ff9b::102:304" << true;
    QTest::newRow("scope") << QByteArray("fe80::1%eth0") << "fe80::1%eth0" << true;
    // A percent sign with nothing after it names no scope and is dropped when the address is
    // written back.
    QTest::newRow("empty scope") << QByteArray("fe80::1%") << "fe80::1" << true;
    QTest::newRow("blanks around") << QByteArray("\t::1 ") << "::1" << true;

    QTest::newRow("brackets") << QByteArray("[::1]") << "" << true;
    QTest::newRow("two scopes") << QByteArray("fe80::1%a%b") << "" << true;
    // A group has at most four digits, even when the extra ones are zeros that would not change
    // its value.
    QTest::newRow("five hex digits") << QByteArray("00000::1") << "" << true;
    // Only a double colon may open an address; compare "::2:3:4:5:6:7:8" above, which is accepted.
    QTest::newRow("leading colon") << QByteArray(":1:2:3:4:5:6:7") << "" << true;
    QTest::newRow("trailing colon") << QByteArray("1:2:3:4:5:6:7:") << "" << true;
    QTest::newRow("triple colon") << QByteArray("1:::2") << "" << true;
    QTest::newRow("nine groups") << QByteArray("1:2:3:4:5:6:7:8:9") << "" << true;
    // Qt's reading lets these through: a group with a sign or a C-style hex prefix, and "::"
    // standing for no group at all. Refused here as the C library's forms of IPv4 are.
    QTest::newRow("eight groups and a run") << QByteArray("1:2:3:4:5:6:7:8::") << "" << false;
    QTest::newRow("hex prefix") << QByteArray("::0x1") << "" << false;
    // Blanks are dropped around the address but not within it.
    QTest::newRow("blank inside") << QByteArray(":: 1") << "" << false;
    // The dotted part counts as two groups, so seven before it make nine, one too many.
    QTest::newRow("dotted after seven groups") << QByteArray("1:2:3:4:5:6:7:1.2.3.4") << "" << true;
    // The C library reads a number with a leading zero as octal, so such a number is refused
    // rather than read one way or the other.
    QTest::newRow("dotted, leading zero") << QByteArray("::01.2.3.4") << "" << true;
    QTest::newRow("dotted, three numbers") << QByteArray("::1.2.3") << "" << true;
    // Dotted numbers may stand only at the end, where they fill the last two groups.
    QTest::newRow("dotted, not last") << QByteArray("::1.2.3.4:5") << "" << true;
    QTest::newRow("not hex") << QByteArray("::g") << "" << true;
    QTest::newRow("sign") << QByteArray("::+1") << "" << false;
}

// Parsed as Qt's QHostAddress parses IPv6 text (but for its lenient corners) and written back
// as it writes it; what is written reads back as the same address.
void RemoteSettingsTest::addresses()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QFETCH(bool, likeQt);
    const std::optional<IpAddress> address = ParseAddress(text.toStdString());
    // A refused address gives a null QString, which compares equal to the empty text in the table.
    QCOMPARE(address ? QString::fromStdString(address->toString()) : QString(), expected);
    // The rows left out here are those that Qt reads or writes differently; the comparison above
    // still holds them to the table.
    if (likeQt && text.contains(':')) {
        QHostAddress qt;
        // Qt gets the text trimmed, so the row with blanks around it compares the address alone.
        QCOMPARE(qt.setAddress(QString::fromLatin1(text.trimmed())) ? qt.toString() : QString(), expected);
    }
    // Both sides are optionals, so the check also fails when the written text cannot be read back
    // at all.
    if (address)
        QVERIFY(ParseAddress(address->toString()) == address);
}

void RemoteSettingsTest::settings_data()
{
    // An empty text stands for a key that is missing from the settings.
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("bind");
    QTest::addColumn<int>("expectedPort"); // -1: a failure naming the key and the value
    QTest::addColumn<QString>("expectedBind");
    // These are the pieces the message must contain, separated by tabs; settings() looks for each
    // on its own, so their order and the words between them are free.
    QTest::addColumn<QString>("failureNames");

    // Without a port the server is off, and without a bind address it falls back to loopback
    // rather than to every network.
    QTest::newRow("missing: off") << QByteArray() << QByteArray() << 0 << "127.0.0.1"
                                  << "";
    QTest::newRow("port") << QByteArray("4533") << QByteArray() << 4533 << "127.0.0.1"
                          << "";
    QTest::newRow("blanks around") << QByteArray(" 4533\t") << QByteArray(" 127.0.0.1 ") << 4533 << "127.0.0.1"
                                   << "";
    QTest::newRow("zero: off") << QByteArray("0") << QByteArray() << 0 << "127.0.0.1"
                               << "";
    QTest::newRow("highest") << QByteArray("65535") << QByteArray() << 65535 << "127.0.0.1"
                             << "";
    QTest::newRow("all networks") << QByteArray("4533") << QByteArray("0.0.0.0") << 4533 << "0.0.0.0"
                                  << "";
    QTest::newRow("IPv6 loopback") << QByteArray("4533") << QByteArray("::1") << 4533 << "::1"
                                   << "";
    QTest::newRow("too high") << QByteArray("70000") << QByteArray() << -1 << ""
                              << "Net_Port\t70000";
    // The first value past 16 bits: cut down to 16 it would become 0, which means off, so it has
    // to fail instead.
    QTest::newRow("just too high") << QByteArray("65536") << QByteArray() << -1 << ""
                                   << "Net_Port\t65536";
    QTest::newRow("letters") << QByteArray("abc") << QByteArray() << -1 << ""
                             << "Net_Port\tabc";
    // The whole text must be a number; reading just the leading digits would quietly accept 4533
    // here.
    QTest::newRow("trailing letters") << QByteArray("4533x") << QByteArray() << -1 << ""
                                      << "Net_Port\t4533x";
    QTest::newRow("negative") << QByteArray("-1") << QByteArray() << -1 << ""
                              << "Net_Port\t-1";
    QTest::newRow("fraction") << QByteArray("4533.5") << QByteArray() << -1 << ""
                              << "Net_Port\t4533.5";
    QTest::newRow("localhost") << QByteArray("4533") << QByteArray("localhost") << 4533 << "127.0.0.1"
                               << "";
    QTest::newRow("IPv6 any") << QByteArray("4533") << QByteArray("::") << 4533 << "::"
                              << "";
    QTest::newRow("highest octets") << QByteArray("4533") << QByteArray("255.255.255.255") << 4533 << "255.255.255.255"
                                    << "";
    QTest::newRow("shorthand 0") << QByteArray("4533") << QByteArray("0") << -1 << ""
                                 << "Net_Bind\t0";
    QTest::newRow("shorthand 1") << QByteArray("4533") << QByteArray("1") << -1 << ""
                                 << "Net_Bind\t1";
    QTest::newRow("shorthand 127.1") << QByteArray("4533") << QByteArray("127.1") << -1 << ""
                                     << "Net_Bind\t127.1";
    // Read as octal, 017 is 15, and read as decimal it is 17. Refusing it avoids choosing between
    // two different addresses.
    QTest::newRow("octal") << QByteArray("4533") << QByteArray("017.0.0.1") << -1 << ""
                           << "Net_Bind\t017.0.0.1";
    QTest::newRow("hex") << QByteArray("4533") << QByteArray("0x7f.0.0.1") << -1 << ""
                         << "Net_Bind\t0x7f.0.0.1";
    QTest::newRow("five numbers") << QByteArray("4533") << QByteArray("1.2.3.4.5") << -1 << ""
                                  << "Net_Bind\t1.2.3.4.5";
    QTest::newRow("empty number") << QByteArray("4533") << QByteArray("1..3.4") << -1 << ""
                                  << "Net_Bind\t1..3.4";
    QTest::newRow("trailing dot") << QByteArray("4533") << QByteArray("1.2.3.4.") << -1 << ""
                                  << "Net_Bind\t1.2.3.4.";
    QTest::newRow("sign") << QByteArray("4533") << QByteArray("+1.2.3.4") << -1 << ""
                          << "Net_Bind\t+1.2.3.4";
    // With two "::" there is no telling how many zero groups each one stands for.
    QTest::newRow("bad IPv6") << QByteArray("4533") << QByteArray("::1::2") << -1 << ""
                              << "Net_Bind\t::1::2";
    QTest::newRow("bad bind") << QByteArray("4533") << QByteArray("my.host") << -1 << ""
                              << "Net_Bind\tmy.host";
    // The address is checked even while the port is off, so a mistake shows before the server is
    // ever turned on.
    QTest::newRow("bad bind, port off") << QByteArray() << QByteArray("300.1.1.1") << -1 << ""
                                        << "Net_Bind\t300.1.1.1";
}

void RemoteSettingsTest::settings()
{
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, bind);
    QFETCH(int, expectedPort);
    QFETCH(QString, expectedBind);
    QFETCH(QString, failureNames);

    const Result<NetSettings> result = ParseNetSettings(port.toStdString(), bind.toStdString());
    if (expectedPort < 0) {
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().number, error::InvalidValue);
        const QString description = QString::fromStdString(result.failure().description);
        for (const QString& name : failureNames.split('\t'))
            QVERIFY2(description.contains(name), qPrintable(description));
        // A failed result holds no settings, so the checks of the value below must not be reached.
        return;
    }
    QVERIFY(result.ok());
    QCOMPARE(result.value().port, expectedPort);
    QCOMPARE(QString::fromStdString(result.value().bind.toString()), expectedBind);
}

// PstRotator's port (its replies go to the next one) and the park position, read from a file.
void RemoteSettingsTest::pstAndPark_data()
{
    QTest::addColumn<QByteArray>("lines");
    // The quotation mark tells the two kinds apart: pstAndPark() takes an expected text with a
    // quote in it for a failure.
    QTest::addColumn<QString>("expected"); // "port bind replyPort park", or the key and value the failure names

    QTest::newRow("missing: off, no park") << QByteArray() << "0 127.0.0.1 0 none";
    // The reply port is derived, not read from a key: 12000 + 1 = 12001.
    QTest::newRow("usual port") << QByteArray("Pst_Port=12000\r\n") << "12000 127.0.0.1 12001 none";
    QTest::newRow("all three") << QByteArray("Pst_Port= 12000 \r\nPst_Bind=::1\r\nPark_Azimuth= 180 \r\n")
                               << "12000 ::1 12001 180";
    // A port of 0 leaves the reply port at 0 as well, not at 1. A park position of 0 is a real
    // one, which is why a missing one is shown as "none".
    QTest::newRow("zero: off") << QByteArray("Pst_Port=0\r\nPark_Azimuth=0\r\n") << "0 127.0.0.1 0 0";
    // 360 is kept as written and not folded to 0.
    QTest::newRow("park at 360") << QByteArray("Park_Azimuth=360\r\n") << "0 127.0.0.1 0 360";
    QTest::newRow("highest port") << QByteArray("Pst_Port=65534\r\n") << "65534 127.0.0.1 65535 none";
    // The next port would be 65536, which does not exist, so a number that is valid as a port by
    // itself is still refused here.
    QTest::newRow("no port after it") << QByteArray("Pst_Port=65535\r\n") << "Pst_Port \"65535\"";
    QTest::newRow("bad port") << QByteArray("Pst_Port=12000x\r\n") << "Pst_Port \"12000x\"";
    QTest::newRow("bad bind") << QByteArray("Pst_Port=12000\r\nPst_Bind=127.1\r\n") << "Pst_Bind \"127.1\"";
    QTest::newRow("bracketed bind") << QByteArray("Pst_Port=12000\r\nPst_Bind=[::1]\r\n") << "Pst_Bind \"[::1]\"";
    QTest::newRow("park too far") << QByteArray("Park_Azimuth=361\r\n") << "Park_Azimuth \"361\"";
    QTest::newRow("park negative") << QByteArray("Park_Azimuth=-10\r\n") << "Park_Azimuth \"-10\"";
    // Only whole degrees are accepted; the value is not rounded to 180 or 181.
    QTest::newRow("park with decimals") << QByteArray("Park_Azimuth=180.5\r\n") << "Park_Azimuth \"180.5\"";
    QTest::newRow("park signed") << QByteArray("Park_Azimuth=+180\r\n") << "Park_Azimuth \"+180\"";
    QTest::newRow("park in words") << QByteArray("Park_Azimuth=south\r\n") << "Park_Azimuth \"south\"";
}

void RemoteSettingsTest::pstAndPark()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, expected);
    const TempFolder folder;
    // The lines under test follow an ordinary key in the same section, so the missing-key row
    // still reads a file with something in it.
    folder.write("kelvra.ini", "[Default]\r\nCOM_PORT=1\r\n" + lines.toStdString());
    const Result<RemoteSettings> result = ReadRemoteSettings(folder.path() / "kelvra.ini");
    if (expected.contains('"')) {
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().number, error::InvalidValue);
        const QString description = QString::fromStdString(result.failure().description);
        // The key ends at the first blank and the rest is the value with its quotes, so the
        // message must show the value quoted, as in Pst_Port and "65535".
        const QString key = expected.section(' ', 0, 0);
        const QString value = expected.section(' ', 1);
        // The key, its value, and what to write instead.
        QVERIFY2(description.startsWith(key) && description.contains(value) &&
                     (description.contains("it must be") || description.contains("Write it")),
                 qPrintable(description));
        return;
    }
    // The failure is asked for only when there is one, because the message may be evaluated even
    // when the check passes.
    QVERIFY2(result.ok(), result.ok() ? "" : result.failure().description.c_str());
    const RemoteSettings& s = result.value();
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                 .arg(s.pst.port)
                 .arg(QString::fromStdString(s.pst.bind.toString()))
                 .arg(s.pst.replyPort)
                 .arg(s.parkAzimuth ? QString::number(*s.parkAzimuth) : QStringLiteral("none")),
             expected);
}

// The web page's keys: the password rule beyond loopback or behind a proxy, the further host
// names and the trusted proxies.
void RemoteSettingsTest::webSettings_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("bind");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("hosts");
    QTest::addColumn<QByteArray>("proxies");
    QTest::addColumn<QString>("expected"); // "port bind hosts proxies", or the texts the failure names

    const QByteArray none;
    const QByteArray good("choose-a-long-one");
    QTest::newRow("off") << none << none << none << none << none << "0 127.0.0.1  ";
    QTest::newRow("loopback needs no password")
        << QByteArray("8080") << none << none << none << none << "8080 127.0.0.1  ";
    // The minimum length does not apply while the page is bound to loopback and has no proxy.
    QTest::newRow("loopback takes a short one")
        << QByteArray("8080") << none << QByteArray("1") << none << none << "8080 127.0.0.1  ";
    QTest::newRow("IPv6 loopback") << QByteArray("8080") << QByteArray("::1") << none << none << none << "8080 ::1  ";
    // Host names are split at the comma and the blank and put in lower case. The blank at the end
    // stands before the empty list of proxies.
    QTest::newRow("every network, with a password")
        << QByteArray("8080") << QByteArray("0.0.0.0") << good << QByteArray("Station.Example.org, shack") << none
        << "8080 0.0.0.0 station.example.org,shack ";
    // The message has to name the address, the missing password and the way back to loopback, so
    // that the operator can choose either remedy.
    QTest::newRow("every network, no password") << QByteArray("8080") << QByteArray("0.0.0.0") << none << none << none
                                                << "Web_Bind\t0.0.0.0\tWeb_Password=\tWeb_Bind=127.0.0.1";
    QTest::newRow("a LAN address, no password") << QByteArray("8080") << QByteArray("192.168.1.5") << none << none
                                                << none << "Web_Bind\t192.168.1.5\tWeb_Password=";
    // The password rule applies only while the page is on, but the address is still read and
    // returned.
    QTest::newRow("no password, page off") << none << QByteArray("0.0.0.0") << none << none << none << "0 0.0.0.0  ";
    QTest::newRow("every network, one character")
        << QByteArray("8080") << QByteArray("0.0.0.0") << QByteArray("1") << none << none
        << "Web_Bind\t0.0.0.0\tWeb_Password has only 1 character,\tat least 8\tWeb_Bind=127.0.0.1";
    // This row and the next hold the limit from both sides: seven characters fail and eight pass.
    QTest::newRow("every network, seven characters")
        << QByteArray("8080") << QByteArray("0.0.0.0") << QByteArray("1234567") << none << none
        << "Web_Password has only 7 characters\tat least 8";
    QTest::newRow("every network, eight characters")
        << QByteArray("8080") << QByteArray("0.0.0.0") << QByteArray("12345678") << none << none << "8080 0.0.0.0  ";
    // The password is 13 bytes of UTF-8 but 7 characters: six letters of two bytes each and a
    // plain w. Counting bytes would let it past the minimum of 8.
    QTest::newRow("characters, not bytes") << QByteArray("8080") << QByteArray("0.0.0.0")
                                           << QByteArray("\xC5\xBC\xC3\xB3\xC5\x82w\xC5\xBC\xC3\xB3\xC5\x82") << none
                                           << none << "Web_Password has only 7 characters";
    QTest::newRow("proxies") << QByteArray("8080") << none << good << QByteArray("station.example.org")
                             << QByteArray(" 127.0.0.1, ::1 localhost\t")
                             << "8080 127.0.0.1 station.example.org 127.0.0.1,::1,127.0.0.1";
    // The page is bound to loopback here, but requests passed on by a proxy can come from
    // elsewhere, so loopback alone does not lift the password rule.
    QTest::newRow("a proxy needs a password") << QByteArray("8080") << none << none << none << QByteArray("127.0.0.1")
                                              << "Web_Proxies\t127.0.0.1\tthrough that proxy\tWeb_Password=";
    QTest::newRow("a proxy needs a long one")
        << QByteArray("8080") << none << QByteArray("short") << none << QByteArray("127.0.0.1")
        << "Web_Proxies\tWeb_Password has only 5 characters\tat least 8";
    // The first entry is good, so the message must name the one at fault, proxy.lan, and show what
    // an address looks like.
    QTest::newRow("a proxy by name") << QByteArray("8080") << none << good << none << QByteArray("127.0.0.1 proxy.lan")
                                     << "Web_Proxies\tproxy.lan\t127.0.0.1 or ::1";
    QTest::newRow("a proxy with a port") << QByteArray("8080") << none << good << none << QByteArray("127.0.0.1:8080")
                                         << "Web_Proxies\t127.0.0.1:8080";
    // Proxies are single addresses; a range is refused rather than cut down to its first part.
    QTest::newRow("a proxy range") << QByteArray("8080") << none << good << none << QByteArray("10.0.0.0/8")
                                   << "Web_Proxies\t10.0.0.0/8";
    QTest::newRow("bad port") << QByteArray("80800") << none << none << none << none << "Web_Port\t80800";
    QTest::newRow("bad bind") << QByteArray("8080") << QByteArray("127.1") << none << none << none << "Web_Bind\t127.1";
    QTest::newRow("control character in a host name")
        << QByteArray("8080") << none << none << QByteArray("a\x01b") << none << "Web_Hosts";
}

void RemoteSettingsTest::webSettings()
{
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, bind);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, hosts);
    QFETCH(QByteArray, proxies);
    QFETCH(QString, expected);

    // All five arguments are texts, so two of them swapped would still compile; keep the order
    // port, bind, password, hosts, proxies.
    const Result<WebSettings> result = ParseWebSettings(port.toStdString(), bind.toStdString(), password.toStdString(),
                                                        hosts.toStdString(), proxies.toStdString());
    // The outcome picks the branch, but neither can hide a wrong one: an unexpected failure does
    // not contain the settings text, and an unexpected success does not equal the list of message
    // parts.
    if (!result.ok()) {
        QCOMPARE(result.failure().number, error::InvalidValue);
        const QString description = QString::fromStdString(result.failure().description);
        for (const QString& name : expected.split('\t'))
            QVERIFY2(description.contains(name), qPrintable(description));
        return;
    }
    QStringList names;
    for (const std::string& name : result.value().hosts)
        names << QString::fromStdString(name);
    QStringList proxyNames;
    for (const IpAddress& proxy : result.value().proxies)
        proxyNames << QString::fromStdString(proxy.toString());
    // The three texts go in with a single arg() call, so a percent sign inside one of them is not
    // taken for a placeholder.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                 .arg(result.value().port)
                 .arg(QString::fromStdString(result.value().bind.toString()), names.join(','), proxyNames.join(',')),
             expected);
}

// The station's locator: 4 to 10 characters in pairs, either case, given back in the usual case.
void RemoteSettingsTest::locator()
{
    // A nullptr marks a text that must be refused, while "" is a valid answer meaning that no
    // locator is set. The first pair runs from A to R and the third from a to x, so JS91 and
    // JO91qy each fail by one letter, and RR99xx is the upper corner.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" \t", ""},
        {"JO91", "JO91"},
        {"jo91", "JO91"},
        {" jo91QS\t", "JO91qs"},
        {"JO91qs24", "JO91qs24"},
        {"JO91QS24AB", "JO91qs24ab"},
        {"RR99xx", "RR99xx"},
        {"AA00aa", "AA00aa"},
        {"JO", nullptr},
        {"JO9", nullptr},
        {"JO91q", nullptr},
        {"JO91qs2", nullptr},
        {"JO91qs24ab00", nullptr}, // the twelve characters rotctld reads: more than a station needs
        {"JS91", nullptr},
        {"JO91qy", nullptr},
        {"JO91 qs", nullptr},
        {"52.1 19.4", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        // The path serves the message alone here: no such file is created, and the text is handed
        // over directly.
        const Result<std::string> result = ParseLocatorSetting(text, "/home/op/kelvra.ini");
        // This tests the pointer and not the text, so the blank cases, whose expected text is "",
        // are checked as successes.
        if (expected) {
            QVERIFY2(result.ok(), text);
            QCOMPARE(QString::fromStdString(result.value()), QString::fromLatin1(expected));
            continue;
        }
        QVERIFY2(!result.ok(), text);
        QCOMPARE(result.failure().number, error::InvalidValue);
        const QString description = QString::fromStdString(result.failure().description);
        // The message must quote the text exactly as it was written, give the file it stands in,
        // and show a line that would be accepted.
        for (const QString& part :
             {QStringLiteral("Locator in /home/op/kelvra.ini is \"%1\"").arg(text), QStringLiteral("Locator=JO91qs")})
            QVERIFY2(description.contains(part), qPrintable(description));
    }
}

// Read from the file with the other remote keys: a bad one fails the whole reading.
void RemoteSettingsTest::locatorStopsStartUp()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("kelvra.ini");
    // Each call replaces the whole file, so nothing from an earlier reading is left in the next.
    const auto readWith = [&](const QByteArray& line) {
        QFile file(path);
        (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The line under test stands before Net_Port, so the port read further down also shows
        // that the keys after a good locator are still taken.
        file.write("[Default]\r\nCOM_PORT=1\r\n" + line + "Net_Port=4533\r\n");
        // QFile buffers what is written, so the file has to be closed before it is read by its
        // path; otherwise the reader could find it empty.
        file.close();
        return ReadRemoteSettings(path.toStdString());
    };
    const auto missing = readWith("");
    // A missing locator is no error: the reading succeeds and the text stays empty.
    QVERIFY(missing.ok());
    QCOMPARE(QString::fromStdString(missing.value().locator), QString());
    const auto set = readWith("Locator=jo91qs\r\n");
    QVERIFY(set.ok());
    QCOMPARE(QString::fromStdString(set.value().locator), QStringLiteral("JO91qs"));
    QCOMPARE(set.value().net.port, 4533);
    const auto bad = readWith("Locator=JO91qs2\r\n");
    // The other keys are the same as in the two readings that succeeded, so the locator alone
    // makes this one fail.
    QVERIFY(!bad.ok());
    QVERIFY2(QString::fromStdString(bad.failure().description).contains("Locator in " + path + " is \"JO91qs2\""),
             bad.failure().description.c_str());
}

QTEST_GUILESS_MAIN(RemoteSettingsTest)
#include "RemoteSettings_test.moc"
