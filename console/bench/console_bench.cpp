// The cost of one poll cycle with all thirty presets in place, on a real pseudo-terminal.
// Run: build/console/bench/console_bench (not part of ctest).

#include "ConsoleFixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

std::string fullSettings()
{
    std::string settings = "[Default]\r\nCOM_PORT=1\r\nAuto_Start=1\r\n";
    for (int n = 1; n <= 30; ++n)
        settings += "Mem_" + std::to_string(n) + "=Preset " + std::to_string(n) + "\r\nMem_" + std::to_string(n) +
                    "_a=" + std::to_string(n * 12) + (n % 3 ? ".5" : "") + "\r\n";
    return settings;
}

void pollCycle(benchmark::State& state, const char* reply, const char* target)
{
    const auto console = Console::started(fullSettings());
    if (!console) {
        state.SkipWithError("start-up failed");
        return;
    }
    console->window().show();
    console->window().writeTarget(QString::fromLatin1(target));
    for (auto _ : state) {
        console->line().write(reply);
        console->window().PollCycle();
        benchmark::DoNotOptimize(console->line().drain(std::chrono::milliseconds(0)));
    }
    QApplication::processEvents(); // paint what the last cycles changed
}

void BM_PollCycleIdle(benchmark::State& state)
{
    pollCycle(state, "123\r\n", "");
}
void BM_PollCycleMoving(benchmark::State& state)
{
    pollCycle(state, "120\r\n", "300");
}

// Ticks together with the repaints they cause, as the event loop runs them.
void BM_PollCycleWithPaint(benchmark::State& state)
{
    const auto console = Console::started(fullSettings());
    if (!console) {
        state.SkipWithError("start-up failed");
        return;
    }
    console->window().show();
    console->window().writeTarget(QStringLiteral("300"));
    int azimuth = 0;
    for (auto _ : state) {
        console->line().write(std::to_string(azimuth++ % 360) + "\r\n");
        console->window().PollCycle();
        QApplication::processEvents();
        benchmark::DoNotOptimize(console->line().drain(std::chrono::milliseconds(0)));
    }
}

// A tick with a new reading and the frame it causes, painted at once as the next frame would
// be. Under Xvfb (QT_QPA_PLATFORM=xcb) this includes the handover to the X server.
void BM_FrameOfNewReading(benchmark::State& state)
{
    const auto console = Console::started(fullSettings());
    if (!console) {
        state.SkipWithError("start-up failed");
        return;
    }
    QWidget& window = console->window();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    console->window().writeTarget(QStringLiteral("300"));
    int azimuth = 0;
    for (auto _ : state) {
        console->line().write(std::to_string(azimuth++ % 300) + "\r\n");
        console->window().PollCycle();
        QCoreApplication::sendPostedEvents();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &request);
        benchmark::DoNotOptimize(console->line().drain(std::chrono::milliseconds(0)));
    }
}

BENCHMARK(BM_PollCycleIdle)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollCycleMoving)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollCycleWithPaint)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOfNewReading)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
