// MSComm over a Windows COM port, with overlapped I/O so that neither a write nor a read waits.
#include "MSComm.h"

#include "MSCommText.h"
#include "SerialLine.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <array>

namespace kelvra
{

namespace fs = std::filesystem;

namespace
{

[[nodiscard]] std::string SystemError(DWORD code)
{
    // The wide text, written out as UTF-8 like every other report: the ANSI form would come in
    // the system's code page (1250 on a Polish Windows) in the middle of UTF-8 text.
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (length) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.assign(static_cast<std::size_t>(std::max(size, 0)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr, nullptr);
    }
    LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.'))
        message.pop_back();
    return message;
}

// The errors that mean the device has gone: a USB serial adapter unplugged (device removed, not
// connected, no longer available, not functioning, the driver refusing commands or access, the
// pending operation aborted) or, under Wine, the pseudo-terminal behind the port closed (not
// ready, broken pipe).
[[nodiscard]] bool IsLost(DWORD code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BROKEN_PIPE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return true;
    default:
        return false;
    }
}

// An OVERLAPPED ready for the next operation, keeping its event.
void Rearm(OVERLAPPED& overlapped)
{
    const HANDLE event = overlapped.hEvent;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    ResetEvent(event);
}

} // namespace

struct WinLine final : SerialLine {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED writeOp{}; // the write in flight, if any
    OVERLAPPED readOp{};
    std::string writing; // the bytes of the write in flight, kept until it completes
    bool writePending = false;
    std::string queue; // accepted by output(), not yet handed to the driver

    WinLine(int port_, fs::path device_, HANDLE handle_) : SerialLine(port_, std::move(device_)), handle(handle_)
    {
        writeOp.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        readOp.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~WinLine() override
    {
        if (writePending) { // give the last command a moment to leave, then give up on it
            DWORD n = 0;
            if (WaitForSingleObject(writeOp.hEvent, 500) != WAIT_OBJECT_0)
                CancelIoEx(handle, &writeOp);
            GetOverlappedResult(handle, &writeOp, &n, TRUE);
        }
        CloseHandle(writeOp.hEvent);
        CloseHandle(readOp.hEvent);
        CloseHandle(handle);
    }

    [[nodiscard]] Failure failure(DWORD code, int number, const char* doing) const
    {
        if (IsLost(code))
            return comm::Lost(port, device);
        return {number,
                std::string("Cannot ") + doing + " " + comm::PortAndDevice(port, device) + ": " + SystemError(code)};
    }
    [[nodiscard]] Failure writeFailure(DWORD code) const { return failure(code, error::PortWriteFailed, "write to"); }
    [[nodiscard]] Failure readFailure(DWORD code) const { return failure(code, error::PortReadFailed, "read"); }

    // Bytes not yet taken by the driver: the queue and what the write in flight has not yet
    // written. A write that has completed in the background counts as taken at once, without
    // waiting for the next flush to collect it.
    [[nodiscard]] std::size_t outputWaiting() const override
    {
        std::size_t inFlight = 0;
        if (writePending) {
            const std::size_t done = HasOverlappedIoCompleted(&writeOp) ? writeOp.InternalHigh : 0;
            inFlight = writing.size() - std::min(done, writing.size());
        }
        return queue.size() + inFlight;
    }

    // Finishes the write in flight if the driver is done with it, then hands it the queue.
    [[nodiscard]] Status flush()
    {
        DWORD n = 0;
        if (writePending) {
            if (!GetOverlappedResult(handle, &writeOp, &n, FALSE)) {
                const DWORD code = GetLastError();
                if (code == ERROR_IO_INCOMPLETE)
                    return Status::Ok();
                writePending = false;
                return writeFailure(code);
            }
            writePending = false;
            queue.insert(0, writing, std::min<std::size_t>(n, writing.size())); // what it did not take
        }
        if (queue.empty())
            return Status::Ok();
        writing = std::move(queue);
        queue.clear();
        Rearm(writeOp);
        if (!WriteFile(handle, writing.data(), static_cast<DWORD>(writing.size()), nullptr, &writeOp)) {
            const DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING)
                return writeFailure(code);
        }
        writePending = true; // done at once or later, the next flush collects it
        return Status::Ok();
    }

    [[nodiscard]] Status output(std::string_view text) override;
    [[nodiscard]] Result<std::string> input() override;
};

Result<std::unique_ptr<SerialLine>> OpenSerialLine(int port, const fs::path& /*programFolder*/, const fs::path& path)
{
    const std::string where = comm::PortAndDevice(port, path);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return Failure{error::PortOpenFailed, "Cannot open " + where +
                                                      ": the device does not exist. Connect the controller's "
                                                      "adapter, or set COM_PORT in kelvra.ini to the number that "
                                                      "Device Manager shows under \"Ports (COM & LPT)\"."};
        }
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
            return comm::InUse(port, path);
        return Failure{error::PortOpenFailed, "Cannot open " + where + ": " + SystemError(code)};
    }
    auto line = std::make_unique<WinLine>(port, path, handle);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &dcb)) {
        return Failure{error::PortOpenFailed, "Cannot open " + where +
                                                  ": it is not a serial line; set COM_PORT in kelvra.ini to the "
                                                  "controller's port"};
    }
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // The control lines stay as the driver has them, only never as handshake lines.
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE)
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD; // with the rest 0: a read returns at once with what is there
    if (!line->readOp.hEvent || !line->writeOp.hEvent || !SetCommState(handle, &dcb) ||
        !SetCommTimeouts(handle, &timeouts)) {
        return Failure{error::PortSetupFailed,
                       "Cannot set " + where +
                           " to 9600 baud, 8 data bits, no parity, 1 stop bit: " + SystemError(GetLastError())};
    }
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR); // nothing from before the port was opened counts
    return std::unique_ptr<SerialLine>(std::move(line));
}

Status WinLine::output(std::string_view text)
{
    if (const Status failure = flush(); failure.failed())
        return failure;
    if (outputWaiting() + text.size() > MSComm::TransmitQueueLimit)
        return comm::TransmitFull(port, device, MSComm::TransmitQueueLimit);
    queue.append(text);
    return flush();
}

Result<std::string> WinLine::input()
{
    if (const Status failure = flush(); failure.failed())
        return failure.failure();

    // Each read asks for no more than the driver holds, so it completes at once. (A read for
    // more with the "return at once" timeouts stays pending under Wine until the line closes.)
    std::string taken;
    std::array<char, 4096> buffer{};
    std::size_t drained = 0;
    while (drained < DrainLimit) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle, &errors, &status))
            return readFailure(GetLastError());
        const DWORD want = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(buffer.size()));
        if (want == 0)
            break;
        Rearm(readOp);
        if (!ReadFile(handle, buffer.data(), want, nullptr, &readOp)) {
            const DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING)
                return readFailure(code);
        }
        DWORD n = 0;
        if (!GetOverlappedResult(handle, &readOp, &n, FALSE)) {
            DWORD code = GetLastError();
            if (code == ERROR_IO_INCOMPLETE) { // never waits: take what it has so far
                CancelIoEx(handle, &readOp);
                if (!GetOverlappedResult(handle, &readOp, &n, TRUE))
                    code = GetLastError();
                else
                    code = ERROR_SUCCESS;
            }
            if (code != ERROR_SUCCESS && code != ERROR_OPERATION_ABORTED)
                return readFailure(code);
        }
        if (n == 0)
            break;
        taken.append(buffer.data(), std::min<std::size_t>(MSComm::ReceiveBufferSize - taken.size(), n));
        drained += n;
    }
    return taken;
}

std::optional<fs::path> EntryDevice(const fs::path& /*programFolder*/, int /*port*/)
{
    return std::nullopt;
}

fs::path SystemDevice(int port)
{
    return "\\\\.\\COM" + std::to_string(port);
}

} // namespace kelvra
