// MSComm against a real pseudo-terminal: the test plays the controller on the master side.
#include "MSComm.h"
#include "numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace kelvra
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::string_literals;

constexpr int Port = 3;

class Folder
{
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "kelvra-link-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// A pseudo-terminal whose slave is port 3 of a temporary program folder. The fixture keeps its own
// slave descriptor to see what has reached the slave side and to read the line settings.
class LinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        ASSERT_EQ(::openpty(&m_master, &m_slave, name, &raw, nullptr), 0);
        m_slaveName = name;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        ASSERT_FALSE(m_folder.path().empty());
        fs::create_symlink(m_slaveName, m_folder.path() / ("com" + std::to_string(Port)));
    }
    void TearDown() override { closeMaster(); }

    void closeMaster()
    {
        for (int* fd : {&m_slave, &m_master}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    [[nodiscard]] std::unique_ptr<MSComm> openPort() const
    {
        auto comm = std::make_unique<MSComm>(m_folder.path());
        EXPECT_FALSE(comm->setCommPort(Port));
        const Status opened = comm->open();
        EXPECT_FALSE(opened) << opened->description;
        return comm;
    }

    // What the controller receives, returned as soon as `count` bytes are there.
    [[nodiscard]] std::string readMaster(std::size_t count, milliseconds deadline = seconds(5)) const
    {
        std::string out;
        const auto end = steady_clock::now() + deadline;
        while (out.size() < count && steady_clock::now() < end) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - out.size()));
            if (n > 0)
                out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // Sends bytes as the controller and waits until the slave side can read them.
    void answer(std::string_view bytes) const
    {
        int before = 0;
        ::ioctl(m_slave, TIOCINQ, &before);
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const auto end = steady_clock::now() + seconds(5);
        int queued = 0;
        while (::ioctl(m_slave, TIOCINQ, &queued) == 0 && queued < before + static_cast<int>(bytes.size())) {
            ASSERT_LT(steady_clock::now(), end) << "the bytes never reached the slave side";
            std::this_thread::yield();
        }
    }

    Folder m_folder;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slaveName;
};

TEST_F(LinkTest, OpensTheLineRaw9600Baud8N1WithoutFlowControl)
{
    const auto comm = openPort();
    ASSERT_TRUE(comm->isOpen());
    EXPECT_EQ(comm->device(), fs::path(m_slaveName));
    termios tio{};
    ASSERT_EQ(::tcgetattr(m_slave, &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), B9600);
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD), CS8 | CLOCAL | CREAD);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
}

TEST_F(LinkTest, CommandsLeaveTheLineExactlyAsWritten)
{
    const auto comm = openPort();
    std::string expected;
    for (const std::string_view command : {"C", "S", "M", "M123", "M3.5", "C"}) {
        EXPECT_FALSE(comm->output(command));
        expected += command;
    }
    EXPECT_EQ(readMaster(expected.size()), expected);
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
        answer(c.received);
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
    answer("123\r\n");
    ASSERT_FALSE(comm->output("C"));
    const auto taken = comm->input();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.value(), "123\r\n");
    EXPECT_EQ(readMaster(1), "C");
}

TEST_F(LinkTest, OneTakeKeepsTheFirst1024BytesAndDropsTheRest)
{
    const auto comm = openPort();
    std::string flood;
    for (int i = 0; i < 3000; ++i)
        flood += static_cast<char>('0' + i % 10);
    answer(flood);
    const auto taken = comm->input();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.value(), flood.substr(0, MSComm::ReceiveBufferSize));
    answer("7\r\n");
    const auto next = comm->input();
    ASSERT_TRUE(next);
    EXPECT_EQ(next.value(), "7\r\n");
}

TEST_F(LinkTest, OutputNeverBlocksAndReportsAFullQueueWhenTheLineIsNotRead)
{
    const auto comm = openPort();
    constexpr std::string_view command = "M123";
    std::size_t accepted = 0;
    Status failure;
    auto slowest = steady_clock::duration::zero();
    while (accepted < 1'000'000 && !failure) {
        const auto start = steady_clock::now();
        failure = comm->output(command);
        slowest = std::max(slowest, steady_clock::now() - start);
        if (!failure)
            ++accepted;
    }
    ASSERT_TRUE(failure) << "the queue grew without a limit";
    EXPECT_EQ(failure->number, error::PortWriteFailed);
    EXPECT_NE(failure->description.find("buffer full"), std::string::npos) << failure->description;
    EXPECT_NE(failure->description.find(m_slaveName), std::string::npos) << failure->description;
    EXPECT_LT(slowest, milliseconds(100));

    // Once the controller reads, everything accepted arrives in order, nothing dropped.
    std::string expected;
    for (std::size_t i = 0; i < accepted; ++i)
        expected += command;
    std::string received;
    const auto end = steady_clock::now() + seconds(20);
    while (received.size() < expected.size() && steady_clock::now() < end) {
        ASSERT_TRUE(comm->input()); // sends what waits in the queue
        received += readMaster(expected.size() - received.size(), milliseconds(20));
    }
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

TEST_F(LinkTest, ClosedMasterIsALostPortForInputAndOutput)
{
    const auto comm = openPort();
    answer("12"); // pending bytes do not hide the hang-up
    closeMaster();
    const auto taken = comm->input();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.failure().number, error::PortLost);
    EXPECT_NE(taken.failure().description.find(m_slaveName), std::string::npos) << taken.failure().description;
    const Status sent = comm->output("C");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->number, error::PortLost);
}

TEST_F(LinkTest, PortsThatCannotBeUsedAreRefused)
{
    const fs::path& folder = m_folder.path();
    const fs::path missing = folder / "ttyGone";
    const fs::path plain = folder / "plain";
    std::ofstream(plain) << "not a line";
    fs::create_symlink(missing, folder / "com4");
    fs::create_symlink(plain, folder / "com5");
    auto holder = openPort();

    const struct {
        const char* name;
        std::int16_t port;
        int number;
        std::vector<std::string> mentions;
    } cases[] = {
        {"zero", 0, error::InvalidPort, {"0", "COM_PORT", "kelvra.ini"}},
        {"negative", -1, error::InvalidPort, {"-1", "COM_PORT"}},
        {"missing device", 4, error::PortOpenFailed, {"port 4", missing.string(), "does not exist", "com4"}},
        {"not a terminal", 5, error::PortOpenFailed, {"port 5", plain.string(), "not a serial line"}},
        {"held by another", Port, error::PortInUse, {"port 3", m_slaveName, "in use by another program"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MSComm comm(folder);
        Status failure = comm.setCommPort(c.port);
        if (!failure)
            failure = comm.open();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->number, c.number);
        for (const auto& text : c.mentions)
            EXPECT_NE(failure->description.find(text), std::string::npos) << failure->description;
        EXPECT_FALSE(comm.isOpen());
    }
    // The refused attempts leave the holder's claim alone, and letting go frees the line.
    EXPECT_TRUE(holder->input());
    MSComm later(folder);
    ASSERT_FALSE(later.setCommPort(Port));
    EXPECT_TRUE(later.open());
    holder.reset();
    EXPECT_FALSE(later.open());
}

TEST_F(LinkTest, UnreadableDeviceNamesTheGroupThatGrantsAccess)
{
    const fs::path locked = m_folder.path() / "locked";
    std::ofstream(locked) << "";
    ::chmod(locked.c_str(), 0060);
    fs::create_symlink(locked, m_folder.path() / "com6");
    const auto check = [&] {
        MSComm comm(m_folder.path());
        if (comm.setCommPort(6))
            return std::string("port 6 refused");
        const Status failure = comm.open();
        if (!failure)
            return std::string("opened a device the user may not open");
        if (failure->number != error::PermissionDenied || failure->description.find("group") == std::string::npos ||
            failure->description.find(locked.string()) == std::string::npos)
            return failure->description;
        return std::string();
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), "");
        return;
    }
    // Root opens every device: check as an ordinary user instead, with the device in a group.
    fs::permissions(m_folder.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(::chown(locked.c_str(), 0, 20), 0); // the serial ports' group on Debian
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        const std::string problem = dropped ? check() : "could not become an ordinary user";
        if (!problem.empty())
            std::fprintf(stderr, "%s\n", problem.c_str());
        ::_exit(problem.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DeviceForPort, LinksInTheProgramFolderElseTheStandardSerialPorts)
{
    Folder folder;
    const fs::path& dir = folder.path();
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
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceForPort(dir, c.port), c.device) << "port " << c.port;
        MSComm comm(dir);
        ASSERT_FALSE(comm.setCommPort(static_cast<std::int16_t>(c.port)));
        EXPECT_EQ(comm.device(), c.device);
    }
}

} // namespace
} // namespace kelvra
