/*
 * Builds the Failure values that the port code returns, each pairing an error code with a finished
 * sentence for the user. The functions that know the device take their wording for it from
 * PortAndDevice, so a port reads the same in each message. They keep no state and touch no device:
 * the caller detects the condition and returns the result.
 */
#pragma once
// Descriptions of the port's failures, shared by the platform implementations of MSComm.
// Each names the port and its device, and says what to do about it.

#include "failure.h"

#include <filesystem>
#include <string>

namespace kelvra::comm
{

// Starts in lower case and without an article so that it fits inside a sentence: port 3 on
// /dev/ttyS2 gives "serial port 3 (/dev/ttyS2)".
[[nodiscard]] inline std::string PortAndDevice(int port, const std::filesystem::path& device)
{
    return "serial port " + std::to_string(port) + " (" + device.string() + ")";
}

[[nodiscard]] inline Failure InvalidPortNumber(int port)
{
    return {error::InvalidPort, "Invalid port number " + std::to_string(port) +
                                    ": set COM_PORT in kelvra.ini to the number of the controller's serial port (1 "
                                    "or more)"};
}

[[nodiscard]] inline Failure NotOpen(int port, const std::filesystem::path& device)
{
    return {error::PortOpenFailed, "The " + PortAndDevice(port, device) + " is not open"};
}

// Carries the same code as InUse, so only the text tells a port this console already holds from
// one held elsewhere.
[[nodiscard]] inline Failure AlreadyOpen(int port, const std::filesystem::path& device)
{
    return {error::PortInUse, "The " + PortAndDevice(port, device) + " is already open"};
}

[[nodiscard]] inline Failure InUse(int port, const std::filesystem::path& device)
{
    return {error::PortInUse, "The " + PortAndDevice(port, device) +
                                  " is in use by another program: close that program, or set COM_PORT in kelvra.ini "
                                  "to another port"};
}

[[nodiscard]] inline Failure Lost(int port, const std::filesystem::path& device)
{
    return {error::PortLost, "The " + PortAndDevice(port, device) +
                                 " went away: the device was unplugged or its line was closed. Reconnect the "
                                 "controller and start the program again"};
}

[[nodiscard]] inline Failure TransmitFull(int port, const std::filesystem::path& device, std::size_t limit)
{
    return {error::PortWriteFailed, "Transmit buffer full on " + PortAndDevice(port, device) + ": " +
                                        std::to_string(limit) +
                                        " bytes are waiting and the line takes nothing; check the cable and that "
                                        "the controller is switched on"};
}

} // namespace kelvra::comm
