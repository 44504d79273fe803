#pragma once
// The serial port to the KELVRA rotator controller.
//
// Line: 9600 baud, 8 data bits, no parity, 1 stop bit, no hardware (RTS/CTS) and no software
// (XON/XOFF) flow control, raw bytes both ways (no echo, no CR/LF translation, no signals).
//
// What goes over it, the controller's commands: ControllerCommands.h.
//
// Port n is the device that the entry "comN" (lower case, e.g. com3) in the program folder links to,
// when that entry exists, else /dev/ttyS{n-1}; on Windows it is COMn. So a USB adapter or a
// pseudo-terminal is used with, for example: ln -s /dev/ttyUSB0 /opt/kelvra/com3
// Which of the two it is, the first open decides: a port opened through comN is opened again only
// through comN (wherever it points then), and one opened as /dev/ttyS{n-1} only as that.
//
// Nothing here blocks: output() queues what the line does not take at once, input() returns what is
// there. Every failure is returned with a description that names the port and the device.
//
// For this program alone: on Linux an advisory lock (flock) that the kernel drops when the holder
// ends, however it ends, keeps a second console off the port (error 8005). A real serial device is
// also marked exclusive (TIOCEXCL), which keeps every other program but root's off it; the kernel
// clears that mark with the device's last close. A pseudo-terminal keeps the mark for as long as
// its other end is open, so a console killed there would leave the line unusable: it gets the lock
// alone, and only programs that take the same lock are kept off. On Windows the port is opened
// without sharing, which refuses everyone else until the handle closes.

#include "failure.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra
{

class SerialLine;

class MSComm
{
public:
    // programFolder is where the comN links are looked up.
    explicit MSComm(std::filesystem::path programFolder);
    ~MSComm(); // releases the port
    MSComm(const MSComm&) = delete;
    MSComm& operator=(const MSComm&) = delete;

    // Selects the port; refuses 0 and negative numbers, and any change while the port is open.
    [[nodiscard]] Status setCommPort(std::int16_t port);
    [[nodiscard]] std::int16_t commPort() const;

    // Opens the selected port with the line settings above, for this program alone. The device is
    // looked up afresh each time, so that a comN link changed meanwhile is followed; but once the
    // port has been opened, only the way it was found then: while the comN that it was opened
    // through is missing, open() fails rather than take /dev/ttyS{n-1}.
    [[nodiscard]] Status open();
    // Releases the port; what output() still holds and the line does not take at once is dropped.
    // open() may open it again.
    // Used once the line has failed, to try it anew.
    void close();

    // Hands the bytes of text to the line exactly as they are and returns at once.
    [[nodiscard]] Status output(std::string_view text);
    // Everything received and not yet taken (at most the first 1024 bytes of it), at once;
    // the empty string when nothing came.
    [[nodiscard]] Result<std::string> input();
    // Bytes that output() accepted and has not yet handed to the operating system; 0 when the
    // port is closed. Each output() and input() hands on what the line takes by then; a write the
    // system finishes in the background counts at once. A caller that must not outrun the line
    // waits until this is 0.
    [[nodiscard]] std::size_t outputWaiting() const;

    // The device of the selected port, the one open() takes; while the comN that the port was
    // opened through is missing, that entry itself.
    [[nodiscard]] std::filesystem::path device() const;

    // Most bytes one input() returns; what arrives beyond them before the take is lost.
    static constexpr std::size_t ReceiveBufferSize = 1024;
    // Most bytes waiting for the line; output() fails rather than queue more.
    static constexpr std::size_t TransmitQueueLimit = 64 * 1024;

private:
    std::filesystem::path m_programFolder;
    std::int16_t m_port = 0;
    std::unique_ptr<SerialLine> m_line; // the open port
    std::optional<bool> m_throughEntry; // how the port was found when it was first opened
};

// The device of port n: EntryDevice when there is one, else SystemDevice.
[[nodiscard]] std::filesystem::path DeviceForPort(const std::filesystem::path& programFolder, int port);
// The target of the entry comN in programFolder when it exists (a link, or the entry itself when it
// is not a link); a link to nowhere counts. Nothing on Windows, which has no such entries.
[[nodiscard]] std::optional<std::filesystem::path> EntryDevice(const std::filesystem::path& programFolder, int port);
// The system's own port n: /dev/ttyS{n-1}; on Windows \\.\COMn.
[[nodiscard]] std::filesystem::path SystemDevice(int port);

} // namespace kelvra
