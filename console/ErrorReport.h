#pragma once

#include "failure.h"

#include <QString>

#include <filesystem>

namespace kelvra
{

// The box's text: the failure's number and description and, for a failure of start-up, the full
// path of the settings file to put right (the installer leaves it in a hidden folder). For a port
// that went away (error::PortLost), how to have the console wait for it instead (Reopen_Port=1),
// with the settings file's path when given.
[[nodiscard]] QString FailureText(const Failure& failure, const std::filesystem::path& settingsFile = {});

// Shows the failure that ends the program: a message box titled KELVRA with FailureText, and the
// same on standard error for a terminal (TextOutput.h). With a settings file the box offers, on Windows, to open it in
// Notepad; OK stays the default button, so that Enter or Escape only closes the box.
void ReportFailure(const Failure& failure, const std::filesystem::path& settingsFile = {});

} // namespace kelvra
