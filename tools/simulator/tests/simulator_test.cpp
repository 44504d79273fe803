// The real kelvra-sim as a child process, driven through the console's own serial port class.
#include "MSComm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvra
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono;

// The number goes both to the simulator as --port and to the console's port class, so the two meet
// at the link com2 in the simulator's folder. Several tests also spell out "com2" and "port 2", so
// a new number has to be changed there too.
constexpr std::int16_t Port = 2;

// A poll on no descriptors is a plain sleep. A signal can end it early, so callers that need a
// certain time loop on a deadline of their own.
void Pause(milliseconds time)
{
    ::poll(nullptr, 0, static_cast<int>(time.count()));
}

// A simulator in a temporary folder of its own; stopped with SIGTERM at the end.
class Simulator
{
public:
    // Returns once the child has printed its first line, has closed its output, or 5 s have
    // passed. The simulator prints that line after it has made the link, so a test may open the
    // port straight away. A failed spawn does not throw: it shows as an empty announcement and a
    // process id of -1.
    explicit Simulator(std::vector<std::string> options)
    {
        // mkdtemp writes the final name over the X characters, so it needs a string of our own
        // that it may change.
        std::string pattern = (fs::temp_directory_path() / "kelvra-sim-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;

        std::vector<std::string> args = {KELVRA_SIM, "--folder",           m_folder.string(),
                                         "--port",   std::to_string(Port), "--quiet"};
        // The test's options come last: MakesAMissingFolderForItsOwnerOnly passes a second
        // --folder and expects it to replace the one above.
        args.insert(args.end(), options.begin(), options.end());
        // These pointers lead into the strings of args, so args must stay unchanged until the
        // spawn has returned. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output goes into the pipe; the child's error messages still appear with
        // the test's own.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned = ::posix_spawn(&m_pid, KELVRA_SIM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The -1 marks that there is no child. stop() and waitForExit() act only on ids above 0,
        // which matters because kill() with -1 would signal every process the user may signal.
        if (spawned != 0)
            m_pid = -1;
        // The parent's write end is closed by now, so a child that dies early, or never started,
        // gives end of file here instead of using up the 5 s.
        m_announcement = readLine(out[0], seconds(5));
        ::close(out[0]);
    }
    // The simulator is stopped before its folder goes, because it removes its own link on the way
    // out. The error code keeps remove_all from throwing out of the destructor.
    ~Simulator()
    {
        (void)stop();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    // A copy would stop the same process and delete the same folder a second time.
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    [[nodiscard]] const fs::path& folder() const { return m_folder; }
    [[nodiscard]] const std::string& announcement() const { return m_announcement; }
    [[nodiscard]] pid_t pid() const { return m_pid; }

    // The exit status once it has ended within the deadline.
    [[nodiscard]] std::optional<int> waitForExit(milliseconds deadline)
    {
        // Asks without blocking every 5 ms, so that a hung simulator fails a test instead of
        // holding it up. No value means that it is still running. Once it has ended, later calls
        // skip the loop and return the saved status, which lets a test call stop() before the
        // destructor does so again.
        const auto end = steady_clock::now() + deadline;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // After the wait the system may give this id to another process, so it is
                // forgotten at once and no later signal can reach a stranger.
                m_pid = -1;
                // A death by signal is kept apart from an exit: SIGTERM, number 15, gives 143. The
                // tests that expect 0 after stop() therefore also prove that the simulator handled
                // the signal and ended by itself.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (steady_clock::now() > end)
                return std::nullopt;
            Pause(milliseconds(5));
        }
        return m_status;
    }
    [[nodiscard]] std::optional<int> stop()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        return waitForExit(seconds(5));
    }

    // CPU time used so far, user and system.
    [[nodiscard]] milliseconds cpuTime() const
    {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The second field is the program's name in parentheses, which may itself hold spaces or
        // parentheses. Reading therefore starts behind the last one; the 2 skips it and the space,
        // so the first word read is field 3.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            // Fields 14 and 15 are the user and system time in clock ticks. At 100 ticks a second,
            // 4 and 3 ticks make 70 ms.
            if (i >= 14)
                ticks += std::stol(field);
        }
        return milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
    }

private:
    static std::string readLine(int fd, milliseconds deadline)
    {
        std::string line;
        const auto end = steady_clock::now() + deadline;
        // The poll below waits at most 50 ms at a time, so the deadline is checked again soon even
        // when nothing arrives.
        while (line.find('\n') == std::string::npos && steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char c[256];
            const ssize_t n = ::read(fd, c, sizeof c);
            if (n <= 0)
                break;
            line.append(c, static_cast<std::size_t>(n));
        }
        // Without a line end, find gives npos and the whole text so far is returned, which may be
        // empty.
        return line.substr(0, line.find('\n'));
    }

    fs::path m_folder;
    // Above 0 only while there is a child that has not been waited for.
    pid_t m_pid = -1;
    // Stays -1 until the child has been waited for, a value that neither an exit nor a signal can
    // give.
    int m_status = -1;
    std::string m_announcement;
};

// A file in a temporary folder of its own, for what the simulator records.
class TempFolderForRecord
{
public:
    TempFolderForRecord()
    {
        std::string pattern = (fs::temp_directory_path() / "kelvra-sim-record-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
    }
    ~TempFolderForRecord()
    {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    TempFolderForRecord(const TempFolderForRecord&) = delete;
    TempFolderForRecord& operator=(const TempFolderForRecord&) = delete;
    // Only names the path; the simulator creates the file. RunToEnd and the missing folder test
    // take its parent to get at the folder itself.
    [[nodiscard]] fs::path file() const { return m_folder / "received"; }
    [[nodiscard]] std::string text() const
    {
        // Opened afresh on each call, so it shows what has been recorded so far while the
        // simulator still runs. A missing file reads as empty text.
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    fs::path m_folder;
};

struct RunResult {
    // Remains -1 when the simulator could not be started, so it matches no expected status.
    int status = -1;
    std::string out;
    std::string error;
};

// Runs the simulator with these arguments to its end, with its output in files.
RunResult RunToEnd(const std::vector<std::string>& options)
{
    const TempFolderForRecord folder;
    const std::string out = (folder.file().parent_path() / "out").string();
    const std::string error = (folder.file().parent_path() / "error").string();
    std::vector<std::string> args = {KELVRA_SIM};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files take any amount of output, whereas a pipe that nobody reads until the end could fill
    // up and block the child.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    RunResult result;
    // The wait below has no deadline, so this is only for options with which the simulator ends by
    // itself, such as --help or a bad one. One that began to serve would hold the test up for
    // good.
    if (::posix_spawn(&pid, KELVRA_SIM, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Read only after the child has ended, when both files are complete, and before the folder is
    // removed on return.
    result.out = read(out);
    result.error = read(error);
    return result;
}

[[nodiscard]] std::unique_ptr<MSComm> OpenPort(const Simulator& simulator)
{
    // The console's class looks for the port in the simulator's folder, where com2 is. Failures
    // are noted with EXPECT because ASSERT cannot be used in a function that returns a value; the
    // port object is returned either way.
    auto comm = std::make_unique<MSComm>(simulator.folder());
    EXPECT_TRUE(comm->setCommPort(Port).ok());
    const Status failure = comm->open();
    EXPECT_TRUE(failure.ok()) << failure.failure().description;
    return comm;
}

// Takes from the line until done(received) holds or the deadline passes.
std::string Collect(MSComm& comm, const std::function<bool(const std::string&)>& done,
                    milliseconds deadline = seconds(3))
{
    std::string received;
    const auto end = steady_clock::now() + deadline;
    for (;;) {
        // A failed take is a test failure here. Tests that expect the line to be lost call input()
        // themselves.
        const auto taken = comm.input();
        if (!taken) {
            ADD_FAILURE() << taken.failure().description;
            break;
        }
        received += taken.value();
        // Checked after each take, so at least one take is made and text that arrives with the
        // last one still counts. An answer may come in pieces, which is why the whole text so far
        // is tested. After the deadline the caller gets whatever there is.
        if (done(received) || steady_clock::now() > end)
            break;
        Pause(milliseconds(2));
    }
    return received;
}

bool HasLineEnd(const std::string& s)
{
    return s.find("\r\n") != std::string::npos;
}

// Polls and waits for the answer; -1 when none came.
int Reading(MSComm& comm)
{
    EXPECT_TRUE(comm.output("C").ok());
    const std::string answer = Collect(comm, HasLineEnd);
    // stoi stops at the CR, so "123\r\n" gives 123.
    return HasLineEnd(answer) ? std::stoi(answer) : -1;
}

TEST(Simulator, AnswersPollsTurnsTowardsTheTargetAndStops)
{
    Simulator simulator({"--start", "0", "--speed", "60"});
    ASSERT_TRUE(simulator.announcement().starts_with("kelvra-sim: port 2 is /dev/"));
    // The last word of the announcement is the slave's path, and the link must lead to the same
    // one.
    EXPECT_EQ(fs::read_symlink(simulator.folder() / "com2").string(),
              simulator.announcement().substr(simulator.announcement().rfind(' ') + 1));
    const auto comm = OpenPort(simulator);

    ASSERT_TRUE(comm->output("C").ok());
    EXPECT_EQ(Collect(*comm, HasLineEnd), "0\r\n");

    ASSERT_TRUE(comm->output("M90").ok());
    int reading = 0;
    // At 60 degrees a second the azimuth rounds to 1 after about 8 ms, while 90 is 1.5 s away. The
    // first reading above 0 is therefore taken in mid-turn.
    for (const auto end = steady_clock::now() + seconds(2); reading <= 0 && steady_clock::now() < end;)
        reading = Reading(*comm);
    EXPECT_GT(reading, 0);
    EXPECT_LT(reading, 90);

    // Stopped, the antenna holds still while polls go on for a while.
    ASSERT_TRUE(comm->output("S").ok());
    // The antenna turns on between the last reading and the stop, so this one may be higher. It is
    // the mark for the polls that follow.
    const int stopped = Reading(*comm);
    EXPECT_GE(stopped, reading);
    for (const auto end = steady_clock::now() + milliseconds(300); steady_clock::now() < end;)
        EXPECT_EQ(Reading(*comm), stopped);

    const auto status = simulator.stop();
    EXPECT_EQ(status, 0);
    // symlink_status looks at the link itself. A plain exists() follows it and would also be false
    // for a link left behind that points at nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(simulator.folder() / "com2")));
}

TEST(Simulator, ReadsMoveTextsAsTheConsoleSendsThem)
{
    // The order matters: one simulator runs all the cases, each starting where the one before
    // ended, and the poll at the end of the test relies on the last one. There the leading number
    // of "20.5.9" is 20.5, which is answered as 21.
    const struct {
        const char* sent;
        int settles;
    } cases[] = {
        {"M1M12M123", 123},                                            // back to back: three moves, the last one counts
        {"M400", 360},      {"M3.", 3}, {"M45.4", 45}, {"M200M", 200}, // a move with no digit keeps the target
        {"M20.5.9", 21},
    };
    // Read at once: a move text that arrived in one piece is taken as one.
    Simulator simulator({"--speed", "900", "--instant"});
    const auto comm = OpenPort(simulator);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        const int from = Reading(*comm);
        ASSERT_TRUE(comm->output(c.sent).ok());
        int reading = from;
        // The longest turn, from 360 to 3, takes about 0.4 s at 900 degrees a second, well within
        // the 3 s.
        for (const auto end = steady_clock::now() + seconds(3); reading != c.settles && steady_clock::now() < end;) {
            const int next = Reading(*comm);
            // Straight towards the target, never past it.
            EXPECT_TRUE(std::min(from, c.settles) <= next && next <= std::max(from, c.settles)) << next;
            reading = next;
        }
        EXPECT_EQ(reading, c.settles);
    }
    // A poll right behind moves is answered at once.
    ASSERT_TRUE(comm->output("M0M90C").ok());
    // The antenna stands at 20.5 and the last move sends it up towards 90. It would round to 22
    // after little more than 1 ms, so 21 shows that the moves and the poll were handled together.
    EXPECT_EQ(Collect(*comm, HasLineEnd), "21\r\n");
}

// At 9600 baud a byte takes 10 / 9600 s on the line, each way.
constexpr auto ByteTime = duration_cast<nanoseconds>(duration<double>(10.0 / 9600));

// Takes until the answer's line end has arrived; returns it and how long it took from `since`.
std::pair<std::string, nanoseconds> TimedAnswer(MSComm& comm, steady_clock::time_point since)
{
    const std::string answer = Collect(comm, HasLineEnd);
    // Collect looks only every 2 ms or so, so the time can come out a little long but not short.
    // That suits the tests, which check only lower limits.
    return {answer, duration_cast<nanoseconds>(steady_clock::now() - since)};
}

TEST(Simulator, PacesTheLineAtNinetySixHundredBaud)
{
    // Declared before the simulator and so destroyed after it: the simulator has stopped writing
    // before the folder goes.
    TempFolderForRecord record;
    Simulator simulator({"--start", "123", "--record", record.file().string()});
    const auto comm = OpenPort(simulator);

    // The poll byte has to come in before the answer starts, and the answer's five bytes follow
    // one by one: nothing is there at once, and the whole answer no sooner than six byte times.
    auto sent = steady_clock::now();
    ASSERT_TRUE(comm->output("C").ok());
    const auto atOnce = comm->input();
    ASSERT_TRUE(atOnce.ok());
    EXPECT_EQ(atOnce.value(), "");
    // The clock was read before the poll was written, so the time covers the poll byte as well as
    // the five bytes of the answer, about 6.25 ms in all.
    const auto [answer, took] = TimedAnswer(*comm, sent);
    EXPECT_EQ(answer, "123\r\n");
    EXPECT_GE(took, 6 * ByteTime);

    // It takes the console's bytes no faster than the line brings them: a poll behind 200
    // ignored bytes is answered no sooner than 206 byte times after they were written.
    const std::string ignored(200, 'x');
    sent = steady_clock::now();
    ASSERT_TRUE(comm->output(ignored + "C").ok());
    const auto [late, lateTook] = TimedAnswer(*comm, sent);
    EXPECT_EQ(late, "123\r\n");
    // 200 ignored bytes, the poll and five bytes of answer make 206, or about 215 ms.
    EXPECT_GE(lateTook, 206 * ByteTime);
    // The record holds every byte received, also those the controller ignores, and is up to date
    // by the time the answer has arrived.
    EXPECT_EQ(record.text(), "C" + ignored + "C");
}

TEST(Simulator, HelpAndBadOptions)
{
    // Status 2 stands for a command line that was refused, 0 for help. An empty text for out or
    // error checks nothing, since every text begins with it.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;   // what standard output begins with
        const char* error; // what standard error begins with
    } cases[] = {
        {{"--help"}, 0, "usage: kelvra-sim", ""},
        {{"-h"}, 0, "usage: kelvra-sim", ""},
        {{"--folder", "/tmp", "--help"}, 0, "usage: kelvra-sim", ""},
        {{"--bogus"}, 2, "", "kelvra-sim: unknown option --bogus\nusage: kelvra-sim"},
        {{"--quiet=1"}, 2, "", "kelvra-sim: --quiet takes no value\nusage:"},
        {{"--folder", "/tmp", "--port"}, 2, "", "kelvra-sim: --port needs a value\nusage:"},
        {{"--port", "1"}, 2, "", "kelvra-sim: --folder and --port are required\nusage:"},
        {{"--folder", "/tmp", "--port", "1", "--fault", "noisy"}, 2, "", "kelvra-sim: unknown fault mode noisy\n"},
        {{"--folder", "/tmp", "--port", "1", "--unplug-after", "-1"},
         2,
         "",
         "kelvra-sim: --unplug-after needs seconds"},
        {{"--folder", "/tmp", "--port", "1", "--replug-after=x"}, 2, "", "kelvra-sim: --replug-after needs seconds"},
        {{"--folder", "/tmp", "--port", "1", "stray"}, 2, "", "kelvra-sim: unknown option stray\nusage:"},
        {{"-x"}, 2, "", "kelvra-sim: unknown option -x\nusage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : ""));
        const auto [status, out, error] = RunToEnd(c.args);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(out.starts_with(c.out)) << out;
        EXPECT_TRUE(error.starts_with(c.error)) << error;
    }
}

// A new user may start the simulator on the console's settings folder before the console has
// ever made it.
TEST(Simulator, MakesAMissingFolderForItsOwnerOnly)
{
    const TempFolderForRecord parent;
    // Two levels are missing, so the simulator has to make the parent as well, and both are
    // checked for owner-only permissions below.
    const fs::path config = parent.file().parent_path() / "config";
    const fs::path folder = config / "kelvra";
    Simulator simulator({"--folder", folder.string()});
    ASSERT_TRUE(simulator.announcement().starts_with("kelvra-sim: port 2 is /dev/")) << simulator.announcement();
    EXPECT_TRUE(fs::is_symlink(folder / "com2"));
    for (const fs::path& made : {config, folder})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    EXPECT_EQ(simulator.stop(), 0);
}

TEST(Simulator, SurvivesTheConsoleClosingAndReopeningThePortWithoutSpinning)
{
    Simulator simulator({"--start", "7"});
    // The port object is a temporary that is gone at the end of the statement, and this is how the
    // console's closing is played.
    EXPECT_EQ(Reading(*OpenPort(simulator)), 7);
    // With the port closed the simulator must wait, not spin on the hung-up line.
    const milliseconds before = simulator.cpuTime();
    Pause(milliseconds(400));
    // A simulator that spun would use close to the full 400 ms. The limit of 100 ms leaves room
    // for the coarse clock ticks.
    EXPECT_LT(simulator.cpuTime() - before, milliseconds(100));
    EXPECT_EQ(Reading(*OpenPort(simulator)), 7);
}

// The console's next take after an unplug fails as at a pulled adapter; until the replug the link
// points at no device, and then at a new line that answers as before. Timed by the options, or
// by SIGUSR1 and SIGUSR2.
TEST(Simulator, UnplugsAndReplugsUnderTheSameLink)
{
    // Takes until one fails, then tells whether it failed as a lost port. The port is closed
    // either way, so that the same object can be opened again.
    const auto lost = [](MSComm& comm) {
        const auto end = steady_clock::now() + seconds(3);
        // Begins as a success so that the loop is entered.
        Result<std::string> taken = std::string();
        while (taken && steady_clock::now() < end) {
            taken = comm.input();
            Pause(milliseconds(5));
        }
        comm.close();
        return !taken && taken.failure().number == error::PortLost;
    };
    const auto reopened = [](MSComm& comm) {
        const auto end = steady_clock::now() + seconds(3);
        Status failure = comm.open();
        // Opening fails for as long as the adapter is out, so it is tried every 20 ms. Each
        // failure on the way must be PortOpenFailed; another number fails the test even if a later
        // try succeeds.
        for (; failure.failed() && steady_clock::now() < end; failure = comm.open()) {
            EXPECT_EQ(failure.failure().number, error::PortOpenFailed) << failure.failure().description;
            Pause(milliseconds(20));
        }
        return failure.ok();
    };
    {
        Simulator simulator({"--start", "7", "--unplug-after", "0.3", "--replug-after", "0.5"});
        const fs::path link = simulator.folder() / "com2";
        const auto comm = OpenPort(simulator);
        EXPECT_EQ(Reading(*comm), 7);
        // The first unplug comes from --unplug-after, 0.3 s after the start, the second from the
        // signal. Both are replugged 0.5 s later by --replug-after, which counts from each unplug.
        for (const int round : {1, 2}) {
            SCOPED_TRACE(round);
            if (round == 2)
                ::kill(simulator.pid(), SIGUSR1); // replugged by --replug-after again
            ASSERT_TRUE(lost(*comm));
            // exists() follows the link, so this holds while the link is there but leads nowhere.
            EXPECT_FALSE(fs::exists(link)) << "the link points at no device while unplugged";
            ASSERT_TRUE(reopened(*comm));
            EXPECT_EQ(Reading(*comm), 7);
        }
        EXPECT_EQ(simulator.stop(), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    }
    Simulator simulator({"--start", "9"});
    const auto comm = OpenPort(simulator);
    EXPECT_EQ(Reading(*comm), 9);
    ::kill(simulator.pid(), SIGUSR1);
    ASSERT_TRUE(lost(*comm));
    // This simulator has no --replug-after, so nothing but SIGUSR2 may bring the line back,
    // however long the wait.
    Pause(milliseconds(300));
    EXPECT_TRUE(comm->open().failed()) << "replugged without SIGUSR2";
    ::kill(simulator.pid(), SIGUSR2);
    ASSERT_TRUE(reopened(*comm));
    EXPECT_EQ(Reading(*comm), 9);
    ::kill(simulator.pid(), SIGUSR1);
    ASSERT_TRUE(lost(*comm));
    EXPECT_EQ(simulator.stop(), 0) << "ends while unplugged";
    EXPECT_FALSE(fs::exists(fs::symlink_status(simulator.folder() / "com2")));
}

TEST(Simulator, FaultModesMisbehaveAsAsked)
{
    using Check = std::function<void(MSComm&)>;
    const auto answersTo = [](std::string sent, std::string expected) -> Check {
        // Captured by copy, because the check runs from the table long after answersTo has
        // returned.
        return [=](MSComm& comm) {
            ASSERT_TRUE(comm.output(sent).ok());
            // Waits for a length and not for a line end, since the runon answers have none. With
            // echo, "M0C" comes back first and the answer "0\r\n" follows, seven bytes in all.
            EXPECT_EQ(Collect(comm, [&](const std::string& s) { return s.size() >= expected.size(); }), expected);
        };
    };
    const struct {
        const char* fault;
        Check check;
    } cases[] = {
        {"echo", answersTo("M0C", "M0C0\r\n")},
        {"runon", answersTo("CC", "00")},
        {"silent",
         [](MSComm& comm) {
             ASSERT_TRUE(comm.output("C").ok());
             // Nothing can end this early, so the full 400 ms pass before the line counts as
             // silent.
             EXPECT_EQ(Collect(comm, HasLineEnd, milliseconds(400)), "");
         }},
        {"slow",
         [](MSComm& comm) {
             const auto start = steady_clock::now();
             ASSERT_TRUE(comm.output("C").ok());
             EXPECT_EQ(Collect(comm, HasLineEnd), "0\r\n");
             // The answer is due after 300 ms; 10 ms are left as a margin.
             EXPECT_GE(steady_clock::now() - start, milliseconds(290));
         }},
        {"flood",
         [](MSComm& comm) {
             ASSERT_TRUE(comm.output("C").ok());
             // More than a receive buffer of digits: a take sees at most 1024 of them.
             const std::string digits = Collect(comm, [](const std::string& s) { return s.size() >= 1024; });
             EXPECT_GE(digits.size(), 1024u);
             EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
         }},
        {"vanish=0.3",
         [](MSComm& comm) {
             const auto end = steady_clock::now() + seconds(3);
             Result<std::string> taken = std::string();
             // Collect would report the lost line as a failure, so the takes are made here until
             // one fails.
             while (taken && steady_clock::now() < end) {
                 taken = comm.input();
                 Pause(milliseconds(5));
             }
             ASSERT_FALSE(taken);
             EXPECT_EQ(taken.failure().number, error::PortLost);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fault mode holds for the whole run, so each case gets a simulator of its own.
        Simulator simulator({"--fault", c.fault});
        const auto comm = OpenPort(simulator);
        c.check(*comm);
        if (std::string_view(c.fault).starts_with("vanish")) {
            // Nobody has sent a signal yet, so the simulator must have ended by itself, with
            // status 0 and its link removed.
            EXPECT_EQ(simulator.waitForExit(seconds(3)), 0);
            EXPECT_FALSE(fs::exists(fs::symlink_status(simulator.folder() / "com2")));
        }
    }
}

} // namespace
} // namespace kelvra
