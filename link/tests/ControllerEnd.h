#pragma once
// The controller's end of a real pseudo-terminal, for the link tests. The port under test opens
// the other end as port Port.
//
// On Linux the pseudo-terminal is made here and port Port of the program folder is the link comN
// to its slave side. On Windows the tests run under Wine, which cannot make one: the Linux
// program line_bridge (tests/windows/run.sh starts it) makes it, maps it as COM5 in the Wine
// prefix, and carries out these same operations on its master side for the test, over a TCP
// connection to 127.0.0.1 on the port named by the environment variable KELVRA_LINE_BRIDGE.
// Each ControllerEnd is a fresh line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kelvra::test
{

// The line settings that the slave side of the pseudo-terminal has, as stty would show them.
struct LineSettings {
    std::uint32_t inputSpeed = 0; // baud
    std::uint32_t outputSpeed = 0;
    std::uint32_t dataBits = 0;
    std::uint32_t stopBits = 0;
    bool parity = true;
    bool hardwareFlow = true;       // RTS/CTS
    bool softwareFlow = true;       // XON/XOFF, either way
    bool ignoresModemLines = false; // CLOCAL: the line works without carrier detect
    bool raw = false;               // no echo, no line editing, no signals, no CR/LF translation
};

class ControllerEnd
{
public:
    // The COM ports that line_bridge maps in the Wine prefix.
    static constexpr int WinePort = 5;
    static constexpr int WinePlainFilePort = 6; // a regular file, not a line
#ifdef _WIN32
    static constexpr int Port = WinePort;
#else
    static constexpr int Port = 3;
#endif

    // A fresh line that port Port of a program in programFolder opens. Throws when none can be made.
    explicit ControllerEnd(const std::filesystem::path& programFolder);
#ifndef _WIN32
    // The same with the link named for another port number: folder/comN.
    ControllerEnd(const std::filesystem::path& folder, int port);
#endif
    ~ControllerEnd();
    ControllerEnd(const ControllerEnd&) = delete;
    ControllerEnd& operator=(const ControllerEnd&) = delete;

    // The device that MSComm names for port Port.
    [[nodiscard]] std::filesystem::path portDevice() const;

    // What the controller receives, returned as soon as `count` bytes are there.
    [[nodiscard]] std::string read(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Sends bytes as the controller and waits until the port's side can read them; false past
    // the deadline. Bytes that the port already took are not counted, so call it on a taken line.
    [[nodiscard]] bool answer(std::string_view bytes);
    // The controller goes away: the master side closes, and the line with it.
    void hangUp();
    [[nodiscard]] LineSettings lineSettings() const;

    struct Line; // the master side, or the bridge connection to it

private:
    std::unique_ptr<Line> m_line;
};

} // namespace kelvra::test
