// The server beside Hamlib's own rotctld: the same requests to both.

#include "ServerRig.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <sys/socket.h>

#include <algorithm>

using namespace kelvra;
using namespace kelvra::test;

// Each data row is one request, sent over a fresh TCP connection to a console server built for
// that row and to a rotctld process that the rows share. The two replies are compared after the
// rotator's own values are masked, or byte for byte when the row asks for it. A row with no named
// difference needs equal replies. A row that names one needs unequal replies and a matching row in
// docs/remote.md, so the document and the behaviour have to change together.
class RotctldComparisonTest : public QObject
{
    Q_OBJECT
private slots:
    void sameRepliesAsRotctld_data();
    void sameRepliesAsRotctld();
    // Qt Test calls this slot by its name, once, after the last row has run.
    void cleanupTestCase();

private:
    QProcess m_rotctld; // Hamlib's own server, for the comparison; started by its first case
    // Chosen when the process is started, and valid for as long as that process runs.
    quint16 m_rotctldPort = 0;
};

void RotctldComparisonTest::sameRepliesAsRotctld_data()
{
    // The bytes exactly as sent, line end included; some rows leave it out or use a carriage
    // return on purpose.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("difference"); // the row of docs/remote.md's table, or empty
    QTest::addColumn<bool>("exact");         // every figure compared too, not only the layout
    QTest::addColumn<bool>("parkSet");       // Park_Azimuth given
    const auto add = [](const QByteArray& request, const QString& difference = {}, bool exact = false,
                        bool parkSet = false) {
        // Control characters are spelled out to keep the row name on one line. The cut to 60 comes
        // before the suffix is added, so a long request cannot lose it, and `K` with and without a
        // park azimuth stays two distinct names.
        QTest::newRow(QByteArray(request).replace('\n', "\\n").replace('\r', "\\r").replace('\t', "\\t").left(60) +
                      (parkSet ? " (park set)" : ""))
            << request << difference << exact << parkSet;
    };
    // The same replies.
    const char* const same[] = {"p\n",
                                "\\get_pos\n",
                                "+p\n",
                                ";p\n",
                                "|\\get_pos\n",
                                ",p\n",
                                "; p\n",
                                "+ p\n",
                                "P 10 20\n",
                                "\\set_pos 10 20\n",
                                "+P 10 20\n",
                                ";P  10\t20\n",
                                "|P -200 0\n",
                                ",P 180,00 45,00\n",
                                "P 10.5 0\n",
                                "P 10 91\n",
                                "P 10 -1\n",
                                "P 10 abc\n",
                                "S\n",
                                "\\stop\n",
                                "+S\n",
                                "|S\n",
                                ",\\stop\n",
                                "P 10 0\r",
                                "\rp\r",
                                "P 11 0\r\n",
                                "p",
                                "p\r\n",
                                "\n",
                                "  \n",
                                "\t\n",
                                "+\n",
                                ";\n",
                                "|\n",
                                ",\n",
                                "s\n",
                                "\\get_status\n",
                                "+s\n",
                                ";\\get_status\n",
                                "q\n",
                                "Q\n",
                                "+q\n",
                                "p\nq\np\n",
                                "S\np\n",
                                "p\np\n",
                                "V x 1\n",
                                "U x 1\n",
                                "\\set_level x 1\n",
                                "\\set_func x 1\n"};
    for (const char* request : same)
        add(request);
    // These rows need the park azimuth in the rig: without it the same `K` is refused, as a later
    // row expects.
    for (const char* request : {"K\n", "\\park\n", "+K\n", ";\\park\n", "K\np\n"})
        add(request, {}, false, true);
    // From here a row passes when the replies differ. The second argument must occur, case
    // included, in the first column of the document's table. Without `exact` the replies must
    // still differ once decimal figures are masked.
    add("P 400 0\n", "outside azimuth 0 to 360");
    add("P -0.5 0\n", "outside azimuth 0 to 360");
    add("P 10.5x 0\n", "followed by letters");
    add("P 0x10 0\n", "followed by letters");
    add("P nan 0\n", "followed by letters");
    add("P 10\n", "the elevation missing");
    add("P\n", "the elevation missing");
    add("pp\n", "several commands on one line");
    add("P 10 0 0\n", "several commands on one line");
    add("p x\n", "several commands on one line");
    add("x\n", "unknown command");
    add("\\foo\n", "unknown command");
    add("#\n", "unknown command");
    add("# a comment\n", "unknown command");
    add("*p\n", "other punctuation");
    add("++p\n", "a doubled prefix");
    add("+;p\n", "a doubled prefix");
    add(";;p\n", "a doubled prefix");
    add("\\quit\np\n", "`\\quit`");
    const char* const unavailable[] = {"M 8 5\n",         "K\n",
                                       "C x 1\n",         "R 1\n",
                                       "w x\n",           "1\n",
                                       "\\pause 1\n",     "v x\n",
                                       "u x\n",           "X x 1\n",
                                       "x x\n",           "\\get_conf x\n",
                                       "\\get_level x\n", "\\get_func x\n",
                                       "\\get_parm x\n",  "\\set_parm x 1\n"};
    for (const char* request : unavailable)
        add(request, "the level, function and parameter commands");
    add("\\park\n", "`K` without `Park_Azimuth`");
    // The computed verbs, to the last digit: locators, degrees and minutes, bearings.
    const char* const computed[] = {
        // Locators, from two characters to twelve; the corners of the grid.
        "L 19.375 51.77 10\n", "+L 19.375 51.77 10\n", ";L -180 -90 2\n", "|\\lonlat2loc 0 0 12\n", ",L -0 -0 6\n",
        "L 190 0 4\n", "L -179.999 -89.999 12\n", "L 179.9 89.9 6\n", "L 1,5 2 4\n", "L 19 50 14\n", "L 19 50 0\n",
        "L 19 50 -2\n", "L x 50 4\n", "l JO90\n", "+l jo91qs\n", ";l JO91QS24AB\n", "|\\loc2lonlat AA00aa00aa00\n",
        "l RR99XX99XX99\n", "l JZ90\n", "l J\n", "l JO9A\n", "l 1234\n", "+l JO90yy\n",
        // Degrees, minutes and seconds; negative zero, the antimeridian, whole turns.
        "D 1 2 3 0\n", "+D -1 2 3 1\n", "D 0 0 0 1\n", "D 1 2 3 2\n", "D 1 2 3.5 1\n", ";\\dms2dec 180 0 0 1\n",
        "D 1 2 abc 0\n", "d 1.5\n", "+d -1.5\n", "d -0\n", "d 180\n", "d -180\n", "d 270\n", "d -270\n", "d 360\n",
        "d 1e300\n", "|\\dec2dms 123.456789\n", "e 1.5\n", "+e -1.25\n", "e -0\n", "e 270\n", ";\\dec2dmmm 0.1\n",
        "E 1 30 0\n", "+E -1 -30 0\n", "E 1 2 0\n",
        // Bearings and distances: the poles, antipodes, the antimeridian, the same point.
        "B 19 50.5 -71 41.5\n", "+B 1 2 3 4\n", "B 0 90 0 -90\n", "B 0 90 10 0\n", "B 0 0 180 0\n", "B 179 0 -179 0\n",
        "B -179 0 179 0\n", "B 180 0 -180 0\n", "B 0 0 0 91\n", "B 0 0 181 0\n", "B -0 -0 0 0\n", "B 0 0 0 0\n",
        "|\\qrb 0 -90 0 90\n", "B 0 0 179.9 0.05\n", "A 0\n", "A 360\n", "A 180\n", "A 270\n", "A -10\n", "A 400\n",
        "A -0\n", "+A 359.5\n", "A 10\n", "a 100\n", "+a 0\n", "a -0\n", ";\\d_sp2d_lp 20016\n"};
    // These replies are worked out from the request alone, not from the rotator's position, so
    // there is nothing to mask and the last digit counts.
    for (const char* request : computed)
        add(request, {}, true);
    // Exact comparison matters for differences that lie in a figure: masked, 0.000000 and
    // 360.000000 would both read `#` and the row would fail as showing the same reply.
    add("L 180 -90 4\n", "the east or north edge", true);
    add("L 0 90 4\n", "the east or north edge", true);
    add("L 0 100 4\n", "a latitude beyond", true);
    add("L 19 50 3\n", "an odd length", true);
    add("+L 19 50 13\n", "an odd length", true);
    add("l JO6\n", "an odd length", true);
    add("l JO90aa00aa0\n", "an odd length", true);
    add("l JO90aa00aa00aa\n", "over 12 characters", true);
    add("d 0.1\n", "60 seconds", true);
    add("+d 1.9999999999\n", "60 seconds", true);
    add("e 1.9999999999\n", "60 seconds", true);
    add("E 1 30 1\n", "`E` with S/W", true);
    add("E 1 30.5 2\n", "`E` with S/W", true);
    add("B 0 0 179.95 0\n", "near the antipode", true);
    add("B 10 0 0 90\n", "rounds to 360", true);
    add("a -100\n", "a negative distance", true);
    add("a 50000\n", "a negative distance", true);
    add("L 1.5x 2 4\n", "followed by letters");
    add("L 1 2 4.7\n", "followed by letters");
    add("D 1.5 2 3 0\n", "followed by letters");
    add("B nan 0 0 0\n", "followed by letters");
    add("d nan\n", "followed by letters");
    add("L 1 2\n", "the elevation missing");
    add("B 1 2 3\n", "the elevation missing");
    add("l JO90 x\n", "several commands on one line");
    add("A 10 1\n", "several commands on one line");
    add("\\dump_state\n", "`\\dump_state`");
    add("+\\dump_state\n", "`\\dump_state`");
    add("_\n", "`_`");
    add("+\\get_info\n", "`_`");
    // Six characters padded with blanks to 300, then the line end: 301 bytes, while the command
    // itself stays an ordinary move.
    add(QByteArray("P 10 0").leftJustified(300, ' ') + "\n", "a line over 256 bytes");
    // The hex escape ends before `p`, which is not a hex digit, so this sends three bytes: 0x01,
    // `p` and the line end.
    add("\x01p\n", "a line over 256 bytes");
}

void RotctldComparisonTest::sameRepliesAsRotctld()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, difference);
    QFETCH(bool, exact);
    QFETCH(bool, parkSet);
    // A missing rotctld fails the row instead of skipping it, so a run cannot pass without the
    // comparison.
    const QString rotctld = QStandardPaths::findExecutable("rotctld");
    QVERIFY2(!rotctld.isEmpty(), "rotctld is not on PATH; install libhamlib-utils");
    if (!difference.isEmpty()) {
        QFile doc(QStringLiteral(KELVRA_REMOTE_DOC));
        QVERIFY(doc.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(doc.readAll());
        // The header must match to the character; a reworded column title gives -1 here and fails
        // each row that names a difference.
        const qsizetype table = text.indexOf("| request | `rotctld` | this console |");
        QVERIFY(table >= 0);
        // The table is taken to end at the first blank line, so later text that happens to contain
        // the label does not count.
        const QStringList rows = text.mid(table).section("\n\n", 0, 0).split('\n');
        // A table line starts with `|`, so field 0 is empty and field 1 is the request column. A
        // label found only in the other columns is not accepted.
        QVERIFY2(std::any_of(rows.begin(), rows.end(),
                             [&](const QString& row) { return row.section('|', 1, 1).contains(difference); }),
                 qPrintable("docs/remote.md's table has no row for " + difference));
    }
    Rig rig(parkSet);
    QVERIFY(rig.start());
    // True for the first row, and again if the process has died since; it then gets a new port.
    if (m_rotctld.state() != QProcess::Running) {
        // Listening on port 0 lets the system pick a free port. The probe has to close before
        // rotctld starts, or the port would still be taken.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_rotctldPort = probe.serverPort();
        probe.close();
        m_rotctld.start(rotctld, {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(m_rotctldPort)});
        // Running means only that the process exists, not that it listens yet; the request loop
        // below covers that gap by trying again while there is no connection.
        QVERIFY(spinUntil([&] { return m_rotctld.state() == QProcess::Running; }));
    }

    // Sends the request, ends the sending side as a client that is done does, and takes the
    // whole reply.
    const auto replyOf = [&](quint16 to) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, to);
        (void)spinUntil([&] {
            // Connecting is asynchronous. Unconnected ends the wait too, so a refused connection
            // is reported at once.
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        });
        if (socket.state() != QAbstractSocket::ConnectedState)
            return QByteArray("no connection");
        socket.write(request);
        // The shutdown below acts on the descriptor, behind Qt's back. Bytes still in the socket's
        // own buffer could not be sent after it, so they are pushed out first.
        socket.flush();
        ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
        QByteArray reply;
        (void)spinUntil([&] {
            // Reading comes before the state check, so bytes that arrive together with the close
            // are still collected.
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        return reply + socket.readAll();
    };
    // Under load rotctld now and then closes a half-closed connection without answering what it
    // was sent; an empty reply is asked for again a few times (some requests get none at all).
    QByteArray theirs;
    // The inner wait repeats while rotctld refuses connections; the outer loop repeats after an
    // empty reply. After three empty replies the empty one stands and is compared as it is.
    for (int attempt = 0; attempt < 3 && theirs.isEmpty(); ++attempt)
        QVERIFY(spinUntil([&] {
            theirs = replyOf(m_rotctldPort);
            return theirs != "no connection";
        }));
    const QByteArray ours = replyOf(rig.server.serverPort());
    // The figures and the status flags are the rotator's own (the dummy's moves on as the cases
    // turn it); a line of flags alone is the plain reply to the status request.
    static const QRegularExpression figures(QStringLiteral("-?\\d+\\.\\d+"));
    // The character class has neither line end nor `;` or `|`, so the match stops at the separator
    // in each reply form and the return code after it is still compared.
    static const QRegularExpression labelledFlags(QStringLiteral("Status flags: [A-Z_ ]*"));
    static const QRegularExpression plainFlags(QStringLiteral("^[A-Z_ ]*$"), QRegularExpression::MultilineOption);
    // `123.40` and `0.00` on two lines become `#` and `#`, while `RPRT -1` keeps its number
    // because a figure needs a decimal point. Return codes, labels and echoed whole numbers
    // therefore still have to agree.
    const auto mask = [](const QByteArray& reply) {
        return QString::fromLatin1(reply)
            .replace(figures, "#")
            .replace(labelledFlags, "Status flags: #")
            .replace(plainFlags, "#");
    };
    const QString masked = exact ? QString::fromLatin1(ours) : mask(ours);
    const QString theirsMasked = exact ? QString::fromLatin1(theirs) : mask(theirs);
    // Checked both ways: a difference that has gone away fails as well, which shows that the
    // document's row is out of date.
    if (difference.isEmpty())
        QCOMPARE(masked, theirsMasked);
    else
        QVERIFY2(masked != theirsMasked,
                 qPrintable("the same reply, though docs/remote.md names a difference: " + masked));
}

void RotctldComparisonTest::cleanupTestCase()
{
    // Waiting after the kill lets the process end before its QProcess is destroyed.
    m_rotctld.kill();
    m_rotctld.waitForFinished();
}

// Supplies a QCoreApplication, which the sockets and the process need for their events, without
// requiring a display.
QTEST_GUILESS_MAIN(RotctldComparisonTest)
#include "RotctldComparison_test.moc"
