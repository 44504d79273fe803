// The pacer between remote clients and the serial line, on a clock the test moves.

#include "CommandText.h"
#include "Pacer.h"

#include <QtTest>

#include <chrono>

using namespace kelvra;
using namespace std::chrono_literals;

namespace
{

struct Line {
    QStringList sent;
    bool idle = true; // the link's transmit queue is empty
    std::chrono::steady_clock::time_point now{1h};
    // What the station makes of each command it is handed: a park is its stop, then its move.
    Pacer pacer{[this](const Command& command) {
                    if (const auto* park = std::get_if<command::Park>(&command))
                        sent << "S"
                             << "M" + QString::number(park->azimuth);
                    else
                        sent << QString::fromStdString(test::CommandText(command));
                },
                [this] { return idle; }, nullptr, [this] { return now; }};

    // Runs each step ("M123" a move, "S" a stop, "K90" a park at 90, "+5" five milliseconds on
    // the clock, "busy" and "idle" the transmit queue).
    void run(const QStringList& steps)
    {
        for (const QString& step : steps) {
            if (step == "busy" || step == "idle")
                idle = step == "idle";
            else if (step.startsWith('+'))
                now += std::chrono::milliseconds(step.mid(1).toInt());
            else if (step == "S")
                pacer.submit(command::Stop{});
            else if (step.startsWith('K'))
                pacer.submit(command::Park{step.mid(1).toInt()});
            else
                pacer.submit(command::MoveTo{step.mid(1).toInt()});
        }
    }
};

} // namespace

class PacerTest : public QObject
{
    Q_OBJECT
private slots:
    void latestWins_data();
    void latestWins();
    void clearForgets();
    void finishSendsWaitingStops();
};

void PacerTest::latestWins_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("atOnce"); // sent before the event loop runs
    QTest::addColumn<QStringList>("inTheEnd");

    // "M123" holds the line for 4 bytes, twice: 8.3 ms.
    QTest::newRow("free line: at once") << QStringList{"M123"} << QStringList{"M123"} << QStringList{"M123"};
    QTest::newRow("line time over: at once")
        << QStringList{"M123", "+9", "M200"} << QStringList{"M123", "M200"} << QStringList{"M123", "M200"};
    QTest::newRow("within line time: the last move waits")
        << QStringList{"M123", "+8", "M1", "M2", "M300"} << QStringList{"M123"} << QStringList{"M123", "M300"};
    QTest::newRow("a stop replaces the waiting move")
        << QStringList{"M123", "M200", "S"} << QStringList{"M123"} << QStringList{"M123", "S"};
    QTest::newRow("a move replaces the waiting stop")
        << QStringList{"S", "S", "M90"} << QStringList{"S"} << QStringList{"S", "M90"};
    QTest::newRow("busy queue: nothing until it empties")
        << QStringList{"busy", "M10", "+100", "M20", "idle"} << QStringList{} << QStringList{"M20"};
    // A park is one command: its stop and its move go out together, and hold the line for both.
    QTest::newRow("park: a stop, then the move")
        << QStringList{"K90", "+8", "M10"} << QStringList{"S", "M90"} << QStringList{"S", "M90", "M10"};
    QTest::newRow("a park replaces the waiting move")
        << QStringList{"M123", "M200", "K0"} << QStringList{"M123"} << QStringList{"M123", "S", "M0"};
    QTest::newRow("a stop replaces the waiting park")
        << QStringList{"M123", "K0", "S"} << QStringList{"M123"} << QStringList{"M123", "S"};
}

void PacerTest::latestWins()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, atOnce);
    QFETCH(QStringList, inTheEnd);
    Line line;
    line.run(steps);
    QCOMPARE(line.sent, atOnce);

    line.now += 1s;
    QVERIFY(QTest::qWaitFor([&] { return !line.pacer.waiting(); }, 2000));
    QCOMPARE(line.sent, inTheEnd);
}

void PacerTest::clearForgets()
{
    Line line;
    line.run({"M123", "M200"});
    QVERIFY(line.pacer.waiting());
    line.pacer.clear();
    QVERIFY(!line.pacer.waiting());
    line.now += 1s;
    QTest::qWait(3 * Pacer::QueueRetry.count());
    QCOMPARE(line.sent, QStringList{"M123"});
}

// The console ends: a client told that its stop or park was taken gets the stop at once, and
// the antenna turns no more; a waiting move is dropped.
void PacerTest::finishSendsWaitingStops()
{
    for (const QString waiting : {"S", "K90", "M10"}) {
        Line line;
        line.run({"M123", waiting});
        line.pacer.finish();
        QCOMPARE(line.sent, waiting == "M10" ? QStringList{"M123"} : (QStringList{"M123", "S"}));
        line.now += 1s;
        QTest::qWait(3 * Pacer::QueueRetry.count());
        QCOMPARE(line.sent.size(), waiting == "M10" ? 1 : 2);
    }
}

QTEST_GUILESS_MAIN(PacerTest)
#include "Pacer_test.moc"
