// kelvra-sim: stands in for the KELVRA rotator controller on a pseudo-terminal, so that the console
// runs and is tested with no hardware.
//
//   kelvra-sim --folder DIR --port N [--speed DEG_PER_S] [--start AZ] [--fault MODE] [--instant]
//              [--record FILE] [--quiet]
//   kelvra-sim --help
//
// It makes DIR when it is missing, links DIR/comN to the slave side of a new pseudo-terminal,
// prints "kelvra-sim: port N is <slave>" and serves until SIGTERM or SIGINT, then removes the
// link. Each time the console closes the port, a fresh pseudo-terminal takes the link.
//
// Commands arrive back to back with nothing between them ("M1M12M123C"):
//   C         answered with the azimuth in whole degrees (rounded) and CR LF
//   M<text>   text is the digits and points that follow; its leading number, clamped to 0..360, is the
//             new target. A text with no digit ("M", "M.") leaves the target as it was.
//   S         stop where the antenna is
// Any other byte is ignored (and ends a move text). The antenna turns at a fixed speed straight
// towards the target within 0..360, never across north, like a rotator with an end stop.
//
// The line runs at its real speed, 9600 baud 8N1, ten bits or about 1.04 ms a byte each way: a
// byte counts as received once all of it is in (so an answer starts after its poll byte is in),
// the simulator takes at most one byte per 1.04 ms from the console, and what it sends arrives one
// byte per 1.04 ms. --instant turns this off: whatever the console wrote is read at once and
// answered at once. --record FILE appends every byte received from the console to FILE.
//
// Fault modes (--fault) play a misbehaving controller:
//   silent        answers nothing
//   slow          answers 300 ms after the poll
//   garbage       answers a few random bytes
//   flood         answers each poll with 1500 digits, more than the console's receive buffer
//   runon         answers with no line end, so that answers run together
//   echo          echoes every byte it receives before answering
//   vanish=SECS   closes the line after SECS seconds and exits, like an unplugged adapter

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double MaxAzimuth = 360.0;
constexpr auto SlowDelay = 300ms;
constexpr std::size_t FloodSize = 1500;
constexpr auto MovingTick = 20ms;    // how often the model wakes while the antenna turns
constexpr auto IdleTick = 500ms;     // and while it stands
constexpr auto NoConsoleTick = 50ms; // how often it looks whether the console opened the line
// One byte on a 9600 baud 8N1 line: a start bit, eight data bits and a stop bit.
constexpr auto ByteTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / 9600));
// Bytes waiting to go out; beyond them an answer is lost, as in a controller's send buffer.
constexpr std::size_t SendQueueLimit = 4096;

constexpr std::string_view Usage = "usage: kelvra-sim --folder DIR --port N [--speed DEG_PER_S=6] [--start AZ=0]\n"
                                   "                  [--fault silent|slow|garbage|flood|runon|echo|vanish=SECONDS]\n"
                                   "                  [--instant] [--record FILE] [--quiet]\n"
                                   "       kelvra-sim --help\n";

constexpr std::string_view OptionHelp =
    "Plays the KELVRA rotator controller on a pseudo-terminal linked as DIR/comN.\n"
    "  --folder DIR     the console's program folder, where the link comN is made\n"
    "  --port N         the port number the console opens (COM_PORT), 1 to 32767\n"
    "  --speed D        how fast the antenna turns, in degrees a second\n"
    "  --start AZ       where the antenna stands at start, 0 to 360\n"
    "  --fault MODE     play a misbehaving controller, one of the modes in the usage above\n"
    "  --instant        read and answer at once instead of at the line's 9600 baud\n"
    "  --record FILE    append every byte received from the console to FILE\n"
    "  --quiet          no log lines on standard error\n"
    "  --help           this text\n";

enum class Fault { None, Silent, Slow, Garbage, Flood, RunOn, Echo, Vanish };

struct Options {
    fs::path folder;
    int port = 0;
    double speed = 6.0;
    double start = 0.0;
    Fault fault = Fault::None;
    double vanishAfter = 0.0; // seconds
    bool quiet = false;
    bool paced = true; // at the line's real speed
    fs::path record;
};

struct HelpAsked {
};

[[nodiscard]] std::optional<double> Number(std::string_view text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

[[nodiscard]] std::optional<Fault> FaultNamed(std::string_view name, double& vanishAfter)
{
    constexpr std::pair<std::string_view, Fault> names[] = {
        {"silent", Fault::Silent}, {"slow", Fault::Slow},   {"garbage", Fault::Garbage},
        {"flood", Fault::Flood},   {"runon", Fault::RunOn}, {"echo", Fault::Echo},
    };
    for (const auto& [text, fault] : names) {
        if (name == text)
            return fault;
    }
    constexpr std::string_view vanish = "vanish=";
    if (name.starts_with(vanish)) {
        const auto seconds = Number(name.substr(vanish.size()));
        if (seconds && *seconds >= 0) {
            vanishAfter = *seconds;
            return Fault::Vanish;
        }
    }
    return std::nullopt;
}

// The options, a request for help, or a message saying what is wrong with the options.
[[nodiscard]] std::variant<Options, HelpAsked, std::string> ParseOptions(int argc, char** argv)
{
    Options options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        std::optional<std::string_view> value;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "--help" || name == "-h")
            return HelpAsked{};
        if (name == "--quiet" || name == "--instant") {
            if (value)
                return std::string(name) + " takes no value";
            if (name == "--quiet")
                options.quiet = true;
            else
                options.paced = false;
            continue;
        }
        constexpr std::string_view withValue[] = {"--folder", "--port", "--speed", "--start", "--fault", "--record"};
        if (std::find(std::begin(withValue), std::end(withValue), name) == std::end(withValue))
            return "unknown option " + std::string(name);
        if (!value) {
            if (i + 1 >= argc)
                return std::string(name) + " needs a value";
            value = argv[++i];
        }
        if (name == "--folder") {
            options.folder = std::string(*value);
        } else if (name == "--port") {
            const auto port = Number(*value);
            if (!port || *port < 1 || *port > 32767 || *port != std::floor(*port))
                return "--port needs a whole number from 1 to 32767";
            options.port = static_cast<int>(*port);
            havePort = true;
        } else if (name == "--speed") {
            const auto speed = Number(*value);
            if (!speed || *speed <= 0)
                return "--speed needs degrees per second above 0";
            options.speed = *speed;
        } else if (name == "--start") {
            const auto start = Number(*value);
            if (!start || *start < 0 || *start > MaxAzimuth)
                return "--start needs an azimuth from 0 to 360";
            options.start = *start;
        } else if (name == "--fault") {
            const auto fault = FaultNamed(*value, options.vanishAfter);
            if (!fault)
                return "unknown fault mode " + std::string(*value);
            options.fault = *fault;
        } else {
            if (value->empty())
                return "--record needs a file name";
            options.record = std::string(*value);
        }
    }
    if (options.folder.empty() || !havePort)
        return "--folder and --port are required";
    return options;
}

// The antenna: turns at a fixed speed towards its target along 0..360.
class Rotator
{
public:
    Rotator(double start, double speed, Clock::time_point now)
        : m_azimuth(start), m_target(start), m_speed(speed), m_last(now)
    {
    }

    void advance(Clock::time_point now)
    {
        const double step = m_speed * std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        if (std::abs(m_target - m_azimuth) <= step)
            m_azimuth = m_target;
        else
            m_azimuth += m_target > m_azimuth ? step : -step;
    }
    void moveTo(double target) { m_target = std::clamp(target, 0.0, MaxAzimuth); }
    void stop() { m_target = m_azimuth; }

    [[nodiscard]] double azimuth() const { return m_azimuth; }
    [[nodiscard]] double target() const { return m_target; }
    [[nodiscard]] bool moving() const { return m_azimuth != m_target; }

private:
    double m_azimuth;
    double m_target;
    double m_speed;
    Clock::time_point m_last;
};

[[nodiscard]] std::string Degrees(double azimuth)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", azimuth);
    return text;
}

// The leading number of a move text (digits and points), or nothing when it has no digit.
[[nodiscard]] std::optional<double> MoveTarget(std::string_view text)
{
    if (const auto first = text.find('.'); first != std::string_view::npos)
        text = text.substr(0, text.find('.', first + 1));
    if (text.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The simulator's end of the line: the master side of a pseudo-terminal, raw and non-blocking,
// and the name of its slave side, which the console opens by name.
struct Terminal {
    int master = -1;
    std::string slave;
};

[[nodiscard]] std::optional<Terminal> OpenTerminal()
{
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0)
        return std::nullopt;
    ::tcsetattr(master, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::close(slave); // the console opens it by name
    return Terminal{master, name};
}

[[nodiscard]] bool MakeLink(const fs::path& link, const std::string& slave);

class Controller
{
public:
    Controller(const Options& options, Terminal terminal, fs::path link, int record, Clock::time_point now)
        : m_options(options), m_master(terminal.master), m_slave(std::move(terminal.slave)), m_link(std::move(link)),
          m_record(record), m_rotator(options.start, options.speed, now), m_random(std::random_device{}())
    {
    }
    ~Controller() { ::close(m_master); }
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    [[nodiscard]] const std::string& slaveName() const { return m_slave; }

    // Serves until a signal arrives on signalFd or the line vanishes; returns the exit status.
    int run(int signalFd)
    {
        const auto started = Clock::now();
        const auto vanishAt =
            started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_options.vanishAfter));
        for (;;) {
            const auto now = Clock::now();
            m_rotator.advance(now);
            reportArrival();
            takeArrivedByte(now);
            sendDueAnswers(now);
            transmit(now);
            if (m_options.fault == Fault::Vanish && now >= vanishAt) {
                log("the line vanishes");
                return 0;
            }

            auto wake = now + (m_rotator.moving() ? MovingTick : IdleTick);
            if (m_consoleAway)
                wake = std::min(wake, now + NoConsoleTick);
            if (!m_delayed.empty())
                wake = std::min(wake, m_delayed.front().first);
            if (m_arriving)
                wake = std::min(wake, m_arriving->first);
            if (!m_sending.empty())
                wake = std::min(wake, m_sending.front().first);
            if (m_options.fault == Fault::Vanish)
                wake = std::min(wake, vanishAt);

            // While no one holds the slave side the master reports a hang-up at once, so it is not
            // polled then (that would spin); it is tried again after the tick. Nor is it polled
            // while a byte is still on its way in: the line brings the next one after it.
            const bool listen = !m_consoleAway && !m_arriving;
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {listen ? m_master : -1, POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(wake - Clock::now(), Clock::duration::zero()));
            const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                                   static_cast<long>(left.count() % 1'000'000'000)};
            if (::ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) {
                std::perror("kelvra-sim: poll");
                return 1;
            }
            if (fds[0].revents & POLLIN)
                return 0;
            if (m_consoleAway || fds[1].revents)
                readLine(Clock::now());
        }
    }

private:
    void log(const std::string& text) const
    {
        if (!m_options.quiet)
            std::cerr << "kelvra-sim: " << text << std::endl;
    }

    void readLine(Clock::time_point now)
    {
        char buffer[4096];
        for (;;) {
            if (m_arriving)
                return; // paced: the next byte is read once this one is in
            const std::size_t room = m_options.paced ? 1 : sizeof buffer;
            const ssize_t n = ::read(m_master, buffer, room);
            if (n > 0) {
                consoleBack();
                if (m_options.paced) {
                    m_receiveFreeAt = std::max(now, m_receiveFreeAt) + ByteTime;
                    m_arriving.emplace(m_receiveFreeAt, buffer[0]);
                    continue;
                }
                received({buffer, static_cast<std::size_t>(n)}, now);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                consoleBack();
                return;
            }
            // EIO (or end of file): no one holds the slave side, the console closed the port.
            if (!m_consoleAway) {
                log("the console closed the port");
                renewLine();
            }
            m_consoleAway = true;
            return;
        }
    }

    // A console that was killed leaves its exclusive mark (TIOCEXCL) on the slave for as long as
    // the pseudo-terminal lives, and then no one but root could open it again. A real adapter
    // loses the mark on its last close; here a fresh pseudo-terminal takes the old one's place
    // under the same link. What was on its way to the old console is lost with it.
    void renewLine()
    {
        auto fresh = OpenTerminal();
        if (!fresh || !MakeLink(m_link, fresh->slave)) {
            if (fresh)
                ::close(fresh->master);
            log("cannot renew the line; a console killed on it may have left it marked in use");
            return;
        }
        ::close(m_master);
        m_master = fresh->master;
        m_slave = std::move(fresh->slave);
        m_arriving.reset();
        m_sending.clear();
        m_delayed.clear();
        log("the line is now " + m_slave);
    }

    // Paced: the byte on its way in counts once its last bit has arrived.
    void takeArrivedByte(Clock::time_point now)
    {
        if (!m_arriving || m_arriving->first > now)
            return;
        const char byte = m_arriving->second;
        m_arriving.reset();
        received({&byte, 1}, now);
    }

    void consoleBack()
    {
        if (m_consoleAway)
            log("the console opened the port");
        m_consoleAway = false;
    }

    void received(std::string_view bytes, Clock::time_point now)
    {
        if (m_record >= 0 && ::write(m_record, bytes.data(), bytes.size()) < 0)
            log("cannot record what the console sent");
        if (m_options.fault == Fault::Echo)
            send(bytes);
        for (const char c : bytes) {
            if (m_inMove && ((c >= '0' && c <= '9') || c == '.')) {
                m_moveText += c;
                continue;
            }
            if (m_inMove) {
                applyMove();
                m_inMove = false;
            }
            switch (c) {
            case 'C':
                answerPoll(now);
                break;
            case 'M':
                m_inMove = true;
                m_moveText.clear();
                m_appliedText.clear();
                break;
            case 'S':
                m_rotator.stop();
                log("stop at " + Degrees(m_rotator.azimuth()));
                break;
            default:
                break;
            }
        }
        // A move text may go on in the next read; until then it counts as far as it came.
        if (m_inMove)
            applyMove();
    }

    void applyMove()
    {
        if (m_moveText == m_appliedText)
            return;
        m_appliedText = m_moveText;
        if (const auto target = MoveTarget(m_moveText)) {
            m_rotator.moveTo(*target);
            m_reportedArrival = false;
            log("move to " + Degrees(m_rotator.target()));
        }
    }

    void reportArrival()
    {
        if (!m_rotator.moving() && !m_reportedArrival) {
            m_reportedArrival = true;
            log("at " + Degrees(m_rotator.azimuth()));
        }
    }

    void answerPoll(Clock::time_point now)
    {
        const std::string degrees = std::to_string(std::lround(m_rotator.azimuth()));
        switch (m_options.fault) {
        case Fault::Silent:
            return;
        case Fault::Slow:
            m_delayed.emplace_back(now + SlowDelay, degrees + "\r\n");
            return;
        case Fault::Garbage: {
            std::string noise(std::uniform_int_distribution<std::size_t>(1, 24)(m_random), '\0');
            for (char& c : noise)
                c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(m_random));
            send(noise);
            return;
        }
        case Fault::Flood: {
            std::string digits(FloodSize, '0');
            for (std::size_t i = 0; i < digits.size(); ++i)
                digits[i] = static_cast<char>('0' + i % 10);
            send(digits);
            return;
        }
        case Fault::RunOn:
            send(degrees);
            return;
        default:
            send(degrees + "\r\n");
            return;
        }
    }

    void sendDueAnswers(Clock::time_point now)
    {
        while (!m_delayed.empty() && m_delayed.front().first <= now) {
            send(m_delayed.front().second);
            m_delayed.pop_front();
        }
    }

    // Paced, each byte goes out one byte time after the one before it, or after now when the line
    // is idle; it reaches the console when all of it is sent.
    void send(std::string_view bytes)
    {
        if (!m_options.paced) {
            put(bytes);
            return;
        }
        const auto now = Clock::now();
        for (const char c : bytes) {
            if (m_sending.size() >= SendQueueLimit) {
                log("dropped " + std::to_string(bytes.size()) + " bytes the send buffer did not take");
                return;
            }
            m_sendFreeAt = std::max(now, m_sendFreeAt) + ByteTime;
            m_sending.emplace_back(m_sendFreeAt, c);
        }
    }

    void transmit(Clock::time_point now)
    {
        std::string due;
        while (!m_sending.empty() && m_sending.front().first <= now) {
            due += m_sending.front().second;
            m_sending.pop_front();
        }
        put(due);
    }

    // Like a UART: what the line does not take at once is lost, the controller never waits.
    void put(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            log("dropped " + std::to_string(bytes.size()) + " bytes the line did not take");
            return;
        }
    }

    const Options& m_options;
    int m_master;
    std::string m_slave;
    fs::path m_link;
    int m_record; // -1 when nothing is recorded
    Rotator m_rotator;
    std::mt19937 m_random;
    bool m_inMove = false;
    std::string m_moveText;
    std::string m_appliedText;
    bool m_reportedArrival = true;
    bool m_consoleAway = true; // no one has the slave side open until the console opens it
    std::deque<std::pair<Clock::time_point, std::string>> m_delayed;
    // Paced line: the byte on its way in and when it is in; the bytes on their way out and when
    // each arrives; when each direction is free for the next byte.
    std::optional<std::pair<Clock::time_point, char>> m_arriving;
    std::deque<std::pair<Clock::time_point, char>> m_sending;
    Clock::time_point m_receiveFreeAt{};
    Clock::time_point m_sendFreeAt{};
};

// Points folder/comN at the slave, replacing a stale link in one step.
[[nodiscard]] bool MakeLink(const fs::path& link, const std::string& slave)
{
    std::error_code ec;
    const auto status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        std::cerr << "kelvra-sim: " << link << " exists and is not a link; not replacing it\n";
        return false;
    }
    fs::path temporary = link;
    temporary += ".new" + std::to_string(::getpid());
    fs::remove(temporary, ec);
    fs::create_symlink(slave, temporary, ec);
    if (!ec)
        fs::rename(temporary, link, ec);
    if (ec) {
        std::cerr << "kelvra-sim: cannot make the link " << link << ": " << ec.message() << '\n';
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// Makes the folder and any missing parents, for its owner only, as the console makes its
// settings folder: a new user may start the simulator before the console has ever run.
[[nodiscard]] bool MakeFolder(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    std::vector<fs::path> missing;
    for (fs::path step = folder; !step.empty() && !fs::exists(step, ec); step = step.parent_path()) {
        missing.push_back(step);
        if (step == step.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec) && ec) {
            std::cerr << "kelvra-sim: cannot make the folder " << *it << ": " << ec.message() << '\n';
            return false;
        }
        fs::permissions(*it, fs::perms::owner_all, ec);
    }
    if (!fs::is_directory(folder, ec)) {
        std::cerr << "kelvra-sim: " << folder << " is not a folder\n";
        return false;
    }
    return true;
}

void RemoveLink(const fs::path& link, const std::string& slave)
{
    std::error_code ec;
    if (fs::read_symlink(link, ec) == fs::path(slave) && !ec)
        fs::remove(link, ec);
}

} // namespace

int main(int argc, char** argv)
{
    const auto parsed = ParseOptions(argc, argv);
    if (std::holds_alternative<HelpAsked>(parsed)) {
        std::cout << Usage << '\n' << OptionHelp;
        return 0;
    }
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::cerr << "kelvra-sim: " << *message << '\n' << Usage;
        return 2;
    }
    const Options& options = std::get<Options>(parsed);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    int record = -1;
    if (!options.record.empty()) {
        record = ::open(options.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (record < 0) {
            std::perror(("kelvra-sim: cannot open " + options.record.string()).c_str());
            return 1;
        }
    }

    auto terminal = signalFd < 0 ? std::nullopt : OpenTerminal();
    if (!terminal) {
        std::perror("kelvra-sim: cannot create the pseudo-terminal");
        return 1;
    }

    const fs::path link = options.folder / ("com" + std::to_string(options.port));
    if (!MakeFolder(options.folder) || !MakeLink(link, terminal->slave)) {
        ::close(terminal->master);
        return 1;
    }
    std::cout << "kelvra-sim: port " << options.port << " is " << terminal->slave << std::endl;

    int status = 0;
    {
        Controller controller(options, std::move(*terminal), link, record, Clock::now());
        status = controller.run(signalFd);
        RemoveLink(link, controller.slaveName());
    }
    ::close(signalFd);
    if (record >= 0)
        ::close(record);
    return status;
}
