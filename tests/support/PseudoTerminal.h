#pragma once
// A real pseudo-terminal for tests: the code under test opens the slave side through a comN
// link in a program folder, the test reads and writes the master side.

#include "TempFolder.h"

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::test
{

class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] const std::string& slaveName() const { return m_slaveName; }
    // Makes folder/comN point at the slave, so that port N of a program in folder is this line.
    // Replaced in one step, so that whoever opens the port meanwhile sees the old line or this one.
    void linkAs(const std::filesystem::path& folder, int port) const;
    // The slave side's line settings as the code under test left them; empty once closed.
    [[nodiscard]] std::optional<termios> slaveSettings() const;

    // Bytes that arrive within the deadline, returned as soon as `count` bytes are there.
    [[nodiscard]] std::string read(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(2));
    // Everything that arrives until the line has been quiet for `quiet`.
    [[nodiscard]] std::string drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(30));
    void write(std::string_view bytes);
    // Writes and waits until the bytes can be read on the slave side; false past the deadline.
    // Input bytes that the other side already took are not counted, so call it on a drained line.
    [[nodiscard]] bool writeAndSettle(std::string_view bytes,
                                      std::chrono::milliseconds deadline = std::chrono::seconds(2));
    // Closes the master side: the device vanishes for whoever holds the slave. Reads then return
    // nothing at once.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1; // kept open so that the line survives the other side closing it
    std::string m_slaveName;
};

} // namespace kelvra::test
