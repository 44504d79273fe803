#include "Controller.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kelvra::sim
{
namespace
{

using namespace std::chrono_literals;

constexpr auto SlowDelay = 300ms;
constexpr std::size_t FloodSize = 1500;
constexpr auto MovingTick = 20ms;    // how often the model wakes while the antenna turns
constexpr auto IdleTick = 500ms;     // and while it stands
constexpr auto NoConsoleTick = 50ms; // how often it looks whether the console opened the line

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

} // namespace

Controller::Controller(const Options& options, PacedLine& line, int record, Clock::time_point now)
    : m_options(options), m_line(line), m_record(record), m_rotator(options.start, options.speed, now),
      m_random(std::random_device{}())
{
}

int Controller::run(int signalFd)
{
    const auto started = Clock::now();
    const auto after = [](double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    const auto vanishAt = started + after(m_options.vanishAfter);
    std::optional<Clock::time_point> unplugAt;
    if (m_options.unplugAfter)
        unplugAt = started + after(*m_options.unplugAfter);
    std::optional<Clock::time_point> replugAt;
    const auto unplug = [&] {
        unplugAt.reset();
        m_line.unplug();
        m_delayed.clear();
        if (m_options.replugAfter)
            replugAt = Clock::now() + after(*m_options.replugAfter);
    };
    const auto replug = [&] {
        replugAt.reset();
        (void)m_line.replug();
    };
    const PacedLine::Received take = [this](std::string_view bytes, Clock::time_point at) { received(bytes, at); };
    for (;;) {
        const auto now = Clock::now();
        m_rotator.advance(now);
        reportArrival();
        m_line.takeArrivedByte(now, take);
        sendDueAnswers(now);
        m_line.deliverDue(now);
        if (m_options.fault == Fault::Vanish && now >= vanishAt) {
            log("the line vanishes");
            return 0;
        }
        if (unplugAt && now >= *unplugAt)
            unplug();
        if (replugAt && now >= *replugAt)
            replug();

        auto wake = now + (m_rotator.moving() ? MovingTick : IdleTick);
        if (m_line.consoleAway())
            wake = std::min(wake, now + NoConsoleTick);
        if (!m_delayed.empty())
            wake = std::min(wake, m_delayed.front().first);
        if (const auto due = m_line.nextDue())
            wake = std::min(wake, *due);
        if (m_options.fault == Fault::Vanish)
            wake = std::min(wake, vanishAt);
        for (const auto& at : {unplugAt, replugAt}) {
            if (at)
                wake = std::min(wake, *at);
        }

        // While the console is away the line is looked at again after the tick.
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {m_line.readable(), POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::max(wake - Clock::now(), Clock::duration::zero()));
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                               static_cast<long>(left.count() % 1'000'000'000)};
        if (::ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) {
            std::perror("kelvra-sim: poll");
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) != sizeof info)
                return 0;
            if (info.ssi_signo == SIGUSR1)
                unplug();
            else if (info.ssi_signo == SIGUSR2)
                replug();
            else
                return 0;
            continue;
        }
        if ((m_line.consoleAway() || fds[1].revents) && m_line.read(Clock::now(), take))
            m_delayed.clear(); // answers for the console that has gone
    }
}

void Controller::log(const std::string& text) const
{
    if (!m_options.quiet)
        std::cerr << "kelvra-sim: " << text << std::endl;
}

void Controller::received(std::string_view bytes, Clock::time_point now)
{
    if (m_record >= 0 && ::write(m_record, bytes.data(), bytes.size()) < 0)
        log("cannot record what the console sent");
    if (m_options.fault == Fault::Echo)
        m_line.send(bytes);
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

void Controller::applyMove()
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

void Controller::reportArrival()
{
    if (!m_rotator.moving() && !m_reportedArrival) {
        m_reportedArrival = true;
        log("at " + Degrees(m_rotator.azimuth()));
    }
}

void Controller::answerPoll(Clock::time_point now)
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
        m_line.send(noise);
        return;
    }
    case Fault::Flood: {
        std::string digits(FloodSize, '0');
        for (std::size_t i = 0; i < digits.size(); ++i)
            digits[i] = static_cast<char>('0' + i % 10);
        m_line.send(digits);
        return;
    }
    case Fault::RunOn:
        m_line.send(degrees);
        return;
    default:
        m_line.send(degrees + "\r\n");
        return;
    }
}

void Controller::sendDueAnswers(Clock::time_point now)
{
    while (!m_delayed.empty() && m_delayed.front().first <= now) {
        m_line.send(m_delayed.front().second);
        m_delayed.pop_front();
    }
}

} // namespace kelvra::sim
