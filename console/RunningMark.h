#pragma once
// A mark that a console runs, for as long as its window exists: on Windows the named mutex
// "KELVRA-console-running" in the user's session, which the installer looks for before it
// replaces kelvra.exe and the DLLs that a running console keeps open (packaging/windows/setup.nsh).
// Nothing on Linux, where a running program's files can be replaced.

namespace kelvra
{

class RunningMark
{
public:
    RunningMark();
    ~RunningMark();
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    void* m_handle = nullptr;
};

} // namespace kelvra
