// MSComm against a real pseudo-terminal: the test plays the controller on the master side (under
// Wine through line_bridge, which holds it on the Linux side; see ControllerEnd.h).
#include "ControllerEnd.h"
#include "MSComm.h"
#include "TempFolder.h"
#include "numbers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "OrdinaryUser.h"
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvra
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono;
using test::ControllerEnd;

constexpr int Port = ControllerEnd::Port;

// Wine lets a second program open a COM port that one holds; Windows does not.
[[nodiscard]] bool UnderWine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

[[nodiscard]] bool Mentions(const Failure& failure, const std::string& text)
{
    return failure.description.find(text) != std::string::npos;
}

// A fresh line that port Port of a temporary program folder opens.
class LinkTest : public ::testing::Test
{
protected:
    [[nodiscard]] std::unique_ptr<MSComm> openPort() const
    {
        auto comm = std::make_unique<MSComm>(m_folder.path());
        EXPECT_TRUE(comm->setCommPort(Port).ok());
        const Status opened = comm->open();
        EXPECT_TRUE(opened.ok()) << opened.failure().description;
        return comm;
    }

    test::TempFolder m_folder;
    ControllerEnd m_controller{m_folder.path()};
};

TEST_F(LinkTest, OpensTheLineRaw9600Baud8N1WithoutFlowControl)
{
    const auto comm = openPort();
    EXPECT_TRUE(comm->input());
    EXPECT_EQ(comm->device(), m_controller.portDevice());
    const test::LineSettings line = m_controller.lineSettings();
    EXPECT_EQ(line.inputSpeed, 9600u);
    EXPECT_EQ(line.outputSpeed, 9600u);
    EXPECT_EQ(line.dataBits, 8u);
    EXPECT_EQ(line.stopBits, 1u);
    EXPECT_FALSE(line.parity);
    EXPECT_FALSE(line.hardwareFlow);
    EXPECT_FALSE(line.softwareFlow);
    EXPECT_TRUE(line.ignoresModemLines);
    EXPECT_TRUE(line.raw);
}

TEST_F(LinkTest, CommandsLeaveTheLineExactlyAsWritten)
{
    const auto comm = openPort();
    std::string expected;
    for (const std::string_view command : {"C", "S", "M", "M123", "M3.5", "C"}) {
        EXPECT_TRUE(comm->output(command).ok());
        expected += command;
    }
    EXPECT_EQ(m_controller.read(expected.size()), expected);
}

TEST_F(LinkTest, EveryByteValueCrossesTheLineUnchangedBothWays)
{
    std::string all;
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    const auto comm = openPort();
    ASSERT_TRUE(comm->output(all).ok());
    EXPECT_TRUE(m_controller.read(all.size()) == all);
    ASSERT_TRUE(m_controller.answer(all));
    const auto taken = comm->input();
    ASSERT_TRUE(taken) << taken.failure().description;
    EXPECT_TRUE(taken.value() == all);
}

TEST_F(LinkTest, InputTakesEverythingReceivedSinceTheLastTake)
{
    const struct {
        std::string received;
        double reading;
    } cases[] = {
        {"", 0}, {"123\r\n", 123}, {"123\r\n124\r\n", 123}, {"123\n124\n", 123124}, {"45.5", 45.5},
    };
    const auto comm = openPort();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.received));
        ASSERT_TRUE(m_controller.answer(c.received)) << "the bytes never reached the port";
        const auto taken = comm->input();
        ASSERT_TRUE(taken) << taken.failure().description;
        EXPECT_EQ(taken.value(), c.received);
        EXPECT_EQ(LeadingNumber(taken.value()), c.reading);
        const auto again = comm->input();
        ASSERT_TRUE(again);
        EXPECT_EQ(again.value(), "");
    }
}

TEST_F(LinkTest, InputRightAfterOutputTakesTheEarlierAnswer)
{
    const auto comm = openPort();
    ASSERT_TRUE(m_controller.answer("123\r\n"));
    ASSERT_TRUE(comm->output("C").ok());
    const auto taken = comm->input();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.value(), "123\r\n");
    EXPECT_EQ(m_controller.read(1), "C");
}

TEST_F(LinkTest, OneTakeKeepsTheFirst1024BytesAndDropsTheRest)
{
    const auto comm = openPort();
    std::string flood;
    for (int i = 0; i < 3000; ++i)
        flood += static_cast<char>('0' + i % 10);
    ASSERT_TRUE(m_controller.answer(flood));
    const auto taken = comm->input();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.value(), flood.substr(0, MSComm::ReceiveBufferSize));
    ASSERT_TRUE(m_controller.answer("7\r\n"));
    const auto next = comm->input();
    ASSERT_TRUE(next);
    EXPECT_EQ(next.value(), "7\r\n");
}

TEST_F(LinkTest, OutputWaitingCountsWhatTheLineHasNotTakenYet)
{
    MSComm closed(m_folder.path());
    EXPECT_EQ(closed.outputWaiting(), 0u);
    const auto comm = openPort();
    EXPECT_EQ(comm->outputWaiting(), 0u);
    ASSERT_TRUE(comm->output("M123").ok());
    EXPECT_EQ(m_controller.read(4), "M123");
    // Once the bytes are on the line nothing waits, without another call that would push them.
    const auto end = steady_clock::now() + seconds(5);
    while (comm->outputWaiting() != 0 && steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(comm->outputWaiting(), 0u);
}

TEST_F(LinkTest, OutputNeverBlocksAndReportsAFullQueueWhenTheLineIsNotRead)
{
    const auto comm = openPort();
    constexpr std::string_view command = "M123";
    std::size_t accepted = 0;
    Status failure;
    auto slowest = steady_clock::duration::zero();
    while (accepted < 1'000'000 && failure.ok()) {
        const auto start = steady_clock::now();
        failure = comm->output(command);
        slowest = std::max(slowest, steady_clock::now() - start);
        if (failure.ok())
            ++accepted;
    }
    ASSERT_TRUE(failure.failed()) << "the queue grew without a limit";
    EXPECT_EQ(failure.failure().number, error::PortWriteFailed);
    EXPECT_TRUE(Mentions(failure.failure(), "buffer full")) << failure.failure().description;
    EXPECT_TRUE(Mentions(failure.failure(), m_controller.portDevice().string())) << failure.failure().description;
    EXPECT_LT(slowest, milliseconds(100));
    // The refused command is not queued: the queue is full to the last whole command.
    EXPECT_LE(comm->outputWaiting(), MSComm::TransmitQueueLimit);
    EXPECT_GT(comm->outputWaiting() + command.size(), MSComm::TransmitQueueLimit);

    // Once the controller reads, everything accepted arrives in order, nothing dropped.
    std::string expected;
    for (std::size_t i = 0; i < accepted; ++i)
        expected += command;
    std::string received;
    const auto end = steady_clock::now() + seconds(20);
    while (received.size() < expected.size() && steady_clock::now() < end) {
        ASSERT_TRUE(comm->input()); // sends what waits in the queue
        received += m_controller.read(expected.size() - received.size(), milliseconds(20));
    }
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(comm->outputWaiting(), 0u);
}

TEST_F(LinkTest, ClosedMasterIsALostPortForInputAndOutput)
{
    const auto comm = openPort();
    ASSERT_TRUE(m_controller.answer("12")); // pending bytes do not hide the hang-up
    m_controller.hangUp();
    const auto taken = comm->input();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.failure().number, error::PortLost) << taken.failure().description;
    EXPECT_TRUE(Mentions(taken.failure(), m_controller.portDevice().string())) << taken.failure().description;
    const Status sent = comm->output("C");
    ASSERT_TRUE(sent.failed());
    EXPECT_EQ(sent.failure().number, error::PortLost) << sent.failure().description;
}

TEST_F(LinkTest, PortsThatCannotBeUsedAreRefused)
{
    const fs::path& folder = m_folder.path();
    struct Case {
        const char* name;
        std::int16_t port;
        int number;
        std::vector<std::string> mentions;
        std::string line = {}; // a command that the description gives as its last line
    };
    std::vector<Case> cases = {
        {"zero", 0, error::InvalidPort, {"0", "COM_PORT", "kelvra.ini"}},
        {"negative", -1, error::InvalidPort, {"-1", "COM_PORT"}},
    };
#ifdef _WIN32
    cases.push_back({"missing device",
                     40,
                     error::PortOpenFailed,
                     {"port 40", "\\\\.\\COM40", "does not exist", "under \"Ports (COM & LPT)\"."}});
    cases.push_back({"not a serial line",
                     ControllerEnd::WinePlainFilePort,
                     error::PortOpenFailed,
                     {"\\\\.\\COM6", "not a serial line"}});
#else
    const fs::path missing = folder / "ttyGone";
    const fs::path plain = folder / "plain";
    std::ofstream(plain) << "not a line";
    fs::create_symlink(missing, folder / "com4");
    fs::create_symlink(plain, folder / "com5");
    const std::string link4 = (folder / "com4").string();
    cases.push_back(
        {"link to a missing device",
         4,
         error::PortOpenFailed,
         {"port 4", link4 + " points to " + missing.string() + ", which does not exist (adapter unplugged?)"},
         "ln -sfn /dev/ttyUSB0 " + link4});
    const std::string link40 = (folder / "com40").string();
    cases.push_back({"no link, no standard port",
                     40,
                     error::PortOpenFailed,
                     {"port 40", "/dev/ttyS39", "does not exist", "map port 40"},
                     "ln -s /dev/ttyUSB0 " + link40});
    cases.push_back({"not a terminal", 5, error::PortOpenFailed, {"port 5", plain.string(), "not a serial line"}});
#endif
    const auto holder = openPort();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MSComm comm(folder);
        Status failure = comm.setCommPort(c.port);
        if (failure.ok())
            failure = comm.open();
        ASSERT_TRUE(failure.failed());
        EXPECT_EQ(failure.failure().number, c.number) << failure.failure().description;
        for (const auto& text : c.mentions)
            EXPECT_TRUE(Mentions(failure.failure(), text)) << text << " in: " << failure.failure().description;
        if (!c.line.empty()) { // the error box breaks lines at blanks: the command needs a line of its own
            EXPECT_TRUE(Mentions(failure.failure(), "\n" + c.line) && failure.failure().description.ends_with(c.line))
                << c.line << " as the last line of: " << failure.failure().description;
        }
        const Status sent = comm.output("C");
        ASSERT_TRUE(sent.failed());
        EXPECT_EQ(sent.failure().number, error::PortOpenFailed)
            << "a refused port is not open: " << sent.failure().description;
    }
    EXPECT_TRUE(holder->input()); // the refused attempts leave the holder's line alone
}

TEST_F(LinkTest, PortHeldByAnotherIsRefusedUntilLetGo)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine lets a second program open a COM port that one already holds";
    auto holder = openPort();
    MSComm other(m_folder.path());
    ASSERT_TRUE(other.setCommPort(Port).ok());
    const Status failure = other.open();
    ASSERT_TRUE(failure.failed());
    EXPECT_EQ(failure.failure().number, error::PortInUse);
    for (const std::string& text :
         {"port " + std::to_string(Port), m_controller.portDevice().string(), std::string("in use by another program")})
        EXPECT_TRUE(Mentions(failure.failure(), text)) << text << " in: " << failure.failure().description;
    EXPECT_TRUE(other.output("C").failed()) << "the refused port is not open";
    // The refused attempt leaves the holder's claim alone, and letting go frees the line.
    EXPECT_TRUE(holder->input());
    EXPECT_TRUE(other.open().failed());
    holder.reset();
    EXPECT_TRUE(other.open().ok());
}

TEST_F(LinkTest, ClosedPortOpensAgainThroughTheLinkLookedUpAnew)
{
    const auto comm = openPort();
    ASSERT_TRUE(comm->output("M123").ok());
    EXPECT_EQ(m_controller.read(4), "M123");
    m_controller.hangUp();
    EXPECT_FALSE(comm->input());
    comm->close();
    EXPECT_TRUE(comm->output("C").failed()) << "a closed port takes nothing";
    // The adapter is back under another name, and comN follows it.
    ControllerEnd replugged(m_folder.path());
    const Status reopened = comm->open();
    ASSERT_TRUE(reopened.ok()) << reopened.failure().description;
    EXPECT_EQ(comm->device(), replugged.portDevice());
    ASSERT_TRUE(comm->output("C").ok());
    EXPECT_EQ(replugged.read(2, milliseconds(500)), "C") << "only what was written after the reopening arrives";
    ASSERT_TRUE(replugged.answer("7\r\n"));
    const auto taken = comm->input();
    ASSERT_TRUE(taken) << taken.failure().description;
    EXPECT_EQ(taken.value(), "7\r\n");
}

#ifndef _WIN32
// A port opened through comN is opened again only through it: while the link is missing the
// port stays closed, /dev/ttyS{n-1} untouched, and the link back is taken at once.
TEST_F(LinkTest, ClosedPortOpensAgainOnlyThroughItsLink)
{
    const auto comm = openPort();
    m_controller.hangUp();
    comm->close();
    const fs::path link = m_folder.path() / ("com" + std::to_string(Port));
    fs::remove(link);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Status failure = comm->open();
        ASSERT_TRUE(failure.failed()) << "opened " << comm->device();
        EXPECT_EQ(failure.failure().number, error::PortOpenFailed);
        EXPECT_TRUE(Mentions(failure.failure(), link.string())) << failure.failure().description;
        EXPECT_EQ(comm->device(), link);
    }
    ControllerEnd back(m_folder.path());
    const Status reopened = comm->open();
    ASSERT_TRUE(reopened.ok()) << reopened.failure().description;
    EXPECT_EQ(comm->device(), back.portDevice());
    ASSERT_TRUE(comm->output("C").ok());
    EXPECT_EQ(back.read(1), "C");
}

// The exclusive mark (TIOCEXCL) holds only for users other than root, and a pseudo-terminal keeps
// it while its other end is open: so as an ordinary user, a console killed outright while the
// controller's end stays open must leave the port free for the next, and a console that runs must
// still keep the next one off.
TEST_F(LinkTest, KilledHolderLeavesThePortFreeAndALiveOneKeepsOthersOff)
{
    const auto check = [&]() -> std::string {
        int ready[2];
        if (::pipe(ready) != 0)
            return "no pipe";
        const pid_t holder = ::fork();
        if (holder == 0) {
            MSComm comm(m_folder.path());
            const bool opened = comm.setCommPort(Port).ok() && comm.open().ok();
            const char answer = opened ? '1' : '0';
            if (::write(ready[1], &answer, 1) == 1)
                ::pause();
            ::_exit(0);
        }
        char answer = '0';
        if (::read(ready[0], &answer, 1) != 1)
            answer = '0';
        ::close(ready[0]);
        ::close(ready[1]);
        std::string problem = answer == '1' ? "" : "the first holder could not open the port";
        MSComm second(m_folder.path());
        if (problem.empty() && second.setCommPort(Port).ok()) {
            const Status refused = second.open();
            if (refused.ok() || refused.failure().number != error::PortInUse)
                problem = "a second holder was not refused with 8005 while the first runs";
        }
        ::kill(holder, SIGKILL);
        int status = 0;
        ::waitpid(holder, &status, 0);
        if (problem.empty()) {
            const Status next = second.open();
            if (next.failed())
                problem = "after the holder was killed: " + next.failure().description;
        }
        return problem;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), "");
        return;
    }
    fs::permissions(m_folder.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(::chmod(m_controller.portDevice().c_str(), 0666), 0);
    EXPECT_TRUE(test::PassesAsOrdinaryUser(check));
}

TEST_F(LinkTest, UnreadableDeviceNamesTheGroupThatGrantsAccess)
{
    const fs::path locked = m_folder.path() / "locked";
    std::ofstream(locked) << "";
    ::chmod(locked.c_str(), 0060);
    fs::create_symlink(locked, m_folder.path() / "com6");
    const auto check = [&] {
        MSComm comm(m_folder.path());
        if (comm.setCommPort(6).failed())
            return std::string("port 6 refused");
        const Status failure = comm.open();
        if (failure.ok())
            return std::string("opened a device the user may not open");
        if (failure.failure().number != error::PermissionDenied ||
            failure.failure().description.find("group") == std::string::npos ||
            failure.failure().description.find(locked.string()) == std::string::npos)
            return failure.failure().description;
        return std::string();
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), "");
        return;
    }
    // Root opens every device: check as an ordinary user instead, with the device in a group.
    fs::permissions(m_folder.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(::chown(locked.c_str(), 0, 20), 0); // the serial ports' group on Debian
    EXPECT_TRUE(test::PassesAsOrdinaryUser(check));
}
#endif

TEST(DeviceForPort, LinksInTheProgramFolderElseTheStandardSerialPorts)
{
    const test::TempFolder folder;
    const fs::path& dir = folder.path();
#ifdef _WIN32
    std::ofstream(dir / "com4") << ""; // entries in the program folder mean nothing on Windows
    const struct {
        int port;
        fs::path device;
    } cases[] = {{1, "\\\\.\\COM1"}, {4, "\\\\.\\COM4"}, {12, "\\\\.\\COM12"}, {256, "\\\\.\\COM256"}};
#else
    fs::create_symlink("/dev/ttyUSB0", dir / "com2");
    fs::create_symlink("adapters/ttyACM0", dir / "com3");
    std::ofstream(dir / "com4") << "";
    fs::create_symlink("/dev/ttyUSB9", dir / "COM5"); // upper case is not looked up
    const struct {
        int port;
        fs::path device;
    } cases[] = {
        {1, "/dev/ttyS0"}, {2, "/dev/ttyUSB0"}, {3, dir / "adapters/ttyACM0"},
        {4, dir / "com4"}, {5, "/dev/ttyS4"},   {12, "/dev/ttyS11"},
    };
#endif
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceForPort(dir, c.port), c.device) << "port " << c.port;
        MSComm comm(dir);
        ASSERT_TRUE(comm.setCommPort(static_cast<std::int16_t>(c.port)).ok());
        EXPECT_EQ(comm.device(), c.device);
    }
}

} // namespace
} // namespace kelvra
