#pragma once
// The open port behind MSComm, one kind per platform (MSComm_posix.cpp, MSComm_win.cpp). MSComm
// checks the port number and whether the port is open; the line does the rest.

#include "failure.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra
{

class SerialLine
{
public:
    SerialLine(int port_, std::filesystem::path device_) : port(port_), device(std::move(device_)) {}
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    virtual ~SerialLine() = default;

    // What MSComm's output(), input() and outputWaiting() do once the port is open.
    [[nodiscard]] virtual Status output(std::string_view text) = 0;
    [[nodiscard]] virtual Result<std::string> input() = 0;
    [[nodiscard]] virtual std::size_t outputWaiting() const = 0;

    const int port;
    const std::filesystem::path device;

    // A take reads at most this much from the system, so that input() returns even while a
    // flood goes on.
    static constexpr std::size_t DrainLimit = 64 * 1024;
};

// Opens the device of the port with MSComm's line settings, for this program alone.
[[nodiscard]] Result<std::unique_ptr<SerialLine>> OpenSerialLine(int port, const std::filesystem::path& programFolder,
                                                                 const std::filesystem::path& device);

} // namespace kelvra
