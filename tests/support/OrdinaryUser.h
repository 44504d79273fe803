#pragma once
// Permission checks never fail for root, and CI runs the tests as root: such tests make their
// check as the ordinary user nobody instead, in a child process. POSIX only.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace kelvra::test
{

// Runs check() as uid and gid 65534 in a forked child; check() returns the problem it found,
// empty for none, and the child prints it. True when the child became that user and found none.
[[nodiscard]] inline bool PassesAsOrdinaryUser(const std::function<std::string()>& check)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // In a folder the user may enter: the checkout may sit in root's home.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::chdir("/") == 0;
        const std::string problem = dropped ? check() : "could not become an ordinary user";
        if (!problem.empty())
            std::fprintf(stderr, "%s\n", problem.c_str());
        ::_exit(problem.empty() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kelvra::test
