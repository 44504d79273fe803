// MSComm over a POSIX terminal device: a serial port, a USB serial adapter or a pseudo-terminal.
#include "MSComm.h"

#include "MSCommText.h"
#include "SerialLine.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace kelvra
{

namespace fs = std::filesystem;

namespace
{

[[nodiscard]] std::string SystemError(int number)
{
    // strerror may reuse its buffer on a later call, so the text is copied into a string at once.
    return std::strerror(number);
}

// Who may open the device, for a description: the group that grants read and write, if any.
[[nodiscard]] std::string AccessAdvice(const fs::path& device)
{
    // stat follows links, so the mode and group read here are those of the device itself, even
    // when the path goes through a link.
    struct stat info {
    };
    if (::stat(device.c_str(), &info) != 0)
        return "check its permissions";
    // Both group bits are needed because the port is opened for reading and writing: mode 0660
    // passes, 0640 does not. Group 0 is left out, so the advice never tells a user to join root's
    // group.
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || info.st_gid == 0)
        return "its permissions let no group open it; ask the administrator to grant access";
    // getgrgid_r puts the strings of the entry into this buffer, so it must live until gr_name has
    // been copied into name. If the lookup fails or finds nothing, name keeps the numeric group
    // id.
    std::vector<char> buffer(16 * 1024);
    group entry{};
    group* found = nullptr;
    std::string name = std::to_string(info.st_gid);
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        name = found->gr_name;
    return "members of the group " + name + " may open it: add the user to that group (sudo usermod -aG " + name +
           " $USER) and log in again";
}

// The error number comes in as an argument because the calls made here to build the text may
// themselves change errno.
[[nodiscard]] Failure OpenFailure(int number, int port, const fs::path& folder, const fs::path& device)
{
    const std::string where = comm::PortAndDevice(port, device);
    const std::string name = "com" + std::to_string(port);
    const fs::path link = folder / name;
    switch (number) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO: {
        const std::string cause =
            "Cannot open " + where + ": the device does not exist (" + SystemError(number) + "). ";
        std::error_code ec;
        // symlink_status looks at the link and not at its target, so a link whose target is gone
        // still counts as one. That decides between advice to repoint an existing link and advice
        // to create one.
        if (fs::is_symlink(fs::symlink_status(link, ec))) {
            return {error::PortOpenFailed, cause + link.string() + " points to " + device.string() +
                                               ", which does not exist (adapter unplugged?). Plug the controller's "
                                               "adapter in, or point " +
                                               name + " to the adapter's device:\n" + "ln -sfn /dev/ttyUSB0 " +
                                               link.string()};
        }
        // The command stands on a line of its own: the error box breaks lines at blanks.
        return {error::PortOpenFailed, cause + "Connect the controller's adapter, or map port " + std::to_string(port) +
                                           " to its device with a link " + name + " in " + folder.string() +
                                           ", for example:\n" + "ln -s /dev/ttyUSB0 " + link.string()};
    }
    case EACCES:
    case EPERM:
        return {error::PermissionDenied, "Permission denied opening " + where + ": " + AccessAdvice(device)};
    case EBUSY:
        return comm::InUse(port, device);
    default:
        return {error::PortOpenFailed, "Cannot open " + where + ": " + SystemError(number)};
    }
}

// 9600 baud, 8N1, no flow control, raw; a read with no data fails with EAGAIN (VMIN 1 with
// O_NONBLOCK) so that it can be told apart from the end of the line (0).
[[nodiscard]] bool SetLine(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    // Each of these flags would alter or swallow incoming bytes: ICRNL, for instance, would turn
    // the \r of an answer into \n, and IXON would take the bytes 0x11 and 0x13 as flow control.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
    tio.c_cflag &= ~CRTSCTS;
#endif
    // CLOCAL makes the line ignore the modem status lines, so a controller that raises no carrier
    // can still be used; CREAD turns the receiver on.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B9600) != 0 || ::cfsetospeed(&tio, B9600) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Unix 98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143, the old BSD ones 3.
[[nodiscard]] bool IsPseudoTerminal(int fd)
{
    struct stat info {
    };
    // If fstat fails, the answer is false and OpenSerialLine goes on to treat the line as a real
    // device, exclusive mark included.
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned kind = major(info.st_rdev);
    return (kind >= 136 && kind <= 143) || kind == 3;
}

[[nodiscard]] bool IsHangUp(int number)
{
    return number == EIO || number == ENXIO || number == EPIPE;
}

} // namespace

// An open line and the owner of its descriptor: the destructor closes fd, and the flock goes with
// it. Bytes leave in the order they were accepted, because output() writes directly only while
// queue is empty.
struct PosixLine final : SerialLine {
    int fd = -1;
    bool exclusive = false; // TIOCEXCL is ours to clear
    std::string queue;      // accepted by output(), not yet taken by the kernel

    PosixLine(int port_, fs::path device_, int fd_) : SerialLine(port_, std::move(device_)), fd(fd_) {}
    // A last attempt to send what is queued, without waiting; a destructor has nobody to report a
    // failure to. The mark is cleared while fd is still open, since the ioctl needs it.
    ~PosixLine() override
    {
        (void)flush();
        if (exclusive)
            ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }

    // Writes what the kernel takes at once; returns how many bytes that was.
    [[nodiscard]] Result<std::size_t> writeSome(std::string_view bytes) const
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The kernel's buffer is full, which is no failure: the short count tells the caller
            // how much to keep.
            if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (IsHangUp(errno))
                return comm::Lost(port, device);
            return Failure{error::PortWriteFailed,
                           "Cannot write to " + comm::PortAndDevice(port, device) + ": " + SystemError(errno)};
        }
        return written;
    }

    [[nodiscard]] Status flush()
    {
        if (queue.empty())
            return std::nullopt;
        const auto written = writeSome(queue);
        if (!written)
            return written.failure();
        // Only the part that was taken goes. With "M90S" queued and 3 bytes taken, "S" stays for
        // the next call.
        queue.erase(0, written.value());
        return std::nullopt;
    }

    [[nodiscard]] Status output(std::string_view text) override;
    [[nodiscard]] Result<std::string> input() override;
    [[nodiscard]] std::size_t outputWaiting() const override;
};

Result<std::unique_ptr<SerialLine>> OpenSerialLine(int port, const fs::path& programFolder, const fs::path& path)
{
    // O_NONBLOCK keeps open() from waiting for a carrier, and reads and writes from blocking
    // later. O_NOCTTY keeps the device from becoming the controlling terminal. O_CLOEXEC matters
    // for the lock: a flock lasts while any copy of the descriptor is open, so a program started
    // from here would otherwise hold it on.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return OpenFailure(errno, port, programFolder, path);
    // From here on the line owns fd, so every early return below closes it and drops the lock.
    auto line = std::make_unique<PosixLine>(port, path, fd);
    const std::string where = comm::PortAndDevice(port, path);
    if (!::isatty(fd)) {
        return Failure{error::PortOpenFailed, "Cannot open " + where +
                                                  ": it is not a serial line; set COM_PORT in kelvra.ini to the "
                                                  "controller's port, or make the link com" +
                                                  std::to_string(port) + " point to its device"};
    }
    // The lock comes before SetLine and tcflush, so that a second console is turned away before it
    // can change the settings or discard input that the first has yet to read.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return comm::InUse(port, path);
        return Failure{error::PortOpenFailed, "Cannot lock " + where + ": " + SystemError(errno)};
    }
    // The lock keeps other consoles off; the exclusive mark also the programs that take no lock,
    // but only where it goes with the last close (see MSComm.h).
    if (!IsPseudoTerminal(fd)) {
        // Set only when the ioctl succeeded, so that the destructor clears no mark that this line
        // did not make.
        line->exclusive = ::ioctl(fd, TIOCEXCL) == 0;
        if (!line->exclusive)
            return Failure{error::PortSetupFailed,
                           "Cannot mark " + where + " for this program alone: " + SystemError(errno)};
    }
    if (!SetLine(fd)) {
        return Failure{error::PortSetupFailed,
                       "Cannot set " + where +
                           " to 9600 baud, 8 data bits, no parity, 1 stop bit: " + SystemError(errno)};
    }
    ::tcflush(fd, TCIOFLUSH); // nothing from before the port was opened counts
    return std::unique_ptr<SerialLine>(std::move(line));
}

Status PosixLine::output(std::string_view text)
{
    // Older bytes go first. If some remain queued, the new text is not written directly but joins
    // them at the end, so a stop never overtakes the move before it.
    if (auto failure = flush())
        return failure;
    std::size_t sent = 0;
    if (queue.empty()) {
        const auto written = writeSome(text);
        if (!written)
            return written.failure();
        sent = written.value();
    }
    const std::string_view rest = text.substr(sent);
    // With 65530 bytes still queued, 6 more fit exactly; 7 would make 65537, over the limit of
    // 65536, and none of them is queued.
    if (queue.size() + rest.size() > MSComm::TransmitQueueLimit)
        return comm::TransmitFull(port, device, MSComm::TransmitQueueLimit);
    queue.append(rest);
    return std::nullopt;
}

Result<std::string> PosixLine::input()
{
    // Reading also pushes the queue on, so a caller that only polls for input still gets waiting
    // commands sent.
    if (auto failure = flush())
        return *failure;
    pollfd state{fd, POLLIN, 0};
    // The timeout of 0 makes this a mere look at the state. An interrupted poll leaves revents at
    // 0, and the read below then finds out how things stand.
    if (::poll(&state, 1, 0) < 0 && errno != EINTR)
        return Failure{error::PortReadFailed,
                       "Cannot read " + comm::PortAndDevice(port, device) + ": " + SystemError(errno)};
    if (state.revents & (POLLHUP | POLLERR | POLLNVAL))
        return comm::Lost(port, device);

    std::string taken;
    std::array<char, 4096> buffer{};
    std::size_t drained = 0;
    // The bound ends the loop even when the other side sends without pause. It is checked before
    // each read, so the last read may go past it.
    while (drained < DrainLimit) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            // Bytes beyond the room are read but dropped, so they cannot turn up as a stale answer
            // later. With 1000 bytes taken and 100 more read, 24 are kept and 76 dropped; after
            // that room is 0 and the loop only empties the line.
            const std::size_t room = MSComm::ReceiveBufferSize - taken.size();
            taken.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
            drained += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) // end of file on a terminal: the other side hung up
            return comm::Lost(port, device);
        if (errno == EINTR)
            continue;
        // The usual way out: the line is drained. If nothing had come, taken is still empty, which
        // is a valid result.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        if (IsHangUp(errno))
            return comm::Lost(port, device);
        return Failure{error::PortReadFailed,
                       "Cannot read " + comm::PortAndDevice(port, device) + ": " + SystemError(errno)};
    }
    return taken;
}

std::size_t PosixLine::outputWaiting() const
{
    // Counts only this object's queue; bytes the kernel has accepted may still be on their way
    // out.
    return queue.size();
}

std::optional<fs::path> EntryDevice(const fs::path& programFolder, int port)
{
    const fs::path entry = programFolder / ("com" + std::to_string(port));
    std::error_code ec;
    // Asks about the entry itself, so a link to an unplugged adapter is still found and the port
    // does not fall back to /dev/ttyS{n-1}.
    const auto status = fs::symlink_status(entry, ec);
    if (fs::is_symlink(status)) {
        const fs::path target = fs::read_symlink(entry, ec);
        if (ec)
            return entry; // opening the link follows it all the same
        // A relative target counts from the folder that holds the link, as the kernel reads it: in
        // /opt/kelvra, "../../dev/ttyUSB0" becomes /dev/ttyUSB0.
        return target.is_absolute() ? target : (programFolder / target).lexically_normal();
    }
    // An entry that is no link, such as a device node placed in the folder, is itself the device.
    if (fs::exists(status))
        return entry;
    return std::nullopt;
}

fs::path SystemDevice(int port)
{
    // Port numbers start at 1 and the system's names at 0, so port 1 is /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(port - 1);
}

} // namespace kelvra
