#include "RunningMark.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvra
{

#ifdef _WIN32
// A second console holds the same mutex (CreateMutexW opens the existing one): the mark stays
// until the last console ends.
RunningMark::RunningMark() : m_handle(CreateMutexW(nullptr, FALSE, L"KELVRA-console-running")) {}

RunningMark::~RunningMark()
{
    if (m_handle)
        CloseHandle(m_handle);
}
#else
RunningMark::RunningMark() = default;
RunningMark::~RunningMark() = default;
#endif

} // namespace kelvra
