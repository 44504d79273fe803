#pragma once
// The console's text for the command line: help, version, usage errors and the reports on
// standard error. All of it is UTF-8 inside the program. Written to a Windows console, it goes
// out as the console's wide text (WriteConsoleW), which every console code page shows right;
// written anywhere else (a file, a pipe, a Linux terminal), as the UTF-8 bytes themselves.

#include <QString>

#include <string_view>

namespace kelvra
{

enum class TextStream { Out, Error };

// On Windows the console is a GUI-subsystem program, which starts without a console of its own:
// each standard stream that leads nowhere is pointed at the console of the program that started
// it, when there is one; a redirected stream is kept. Elsewhere nothing to do.
void ConnectTextOutput();

// Writes the UTF-8 text whole and flushes it, so that the lines of both streams keep their order.
void WriteText(TextStream stream, std::string_view utf8);
void WriteText(TextStream stream, const QString& text);

} // namespace kelvra
