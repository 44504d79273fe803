#pragma once
// Captures what this process writes to standard error while it lives, for tests of the console's
// lines there; everything captured is passed on to the real standard error at the end.

#include <cstdio>
#include <string>
#include <unistd.h>

namespace kelvra::test
{

class StandardError
{
public:
    StandardError() : m_file(std::tmpfile())
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (m_file)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StandardError()
    {
        const std::string captured = text();
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        if (m_file)
            std::fclose(m_file);
        std::fputs(captured.c_str(), stderr);
    }
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

    // Everything written so far.
    [[nodiscard]] std::string text() const
    {
        std::fflush(stderr);
        std::string all;
        if (!m_file)
            return all;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(::fileno(m_file), buffer, sizeof buffer, at);
            if (n <= 0)
                break;
            all.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return all;
    }

    // How often `line` (with its line end) was written so far.
    [[nodiscard]] int count(const std::string& line) const
    {
        const std::string all = text();
        int n = 0;
        for (auto at = all.find(line + '\n'); at != std::string::npos; at = all.find(line + '\n', at + 1))
            ++n;
        return n;
    }

private:
    std::FILE* m_file;
    int m_saved = -1;
};

} // namespace kelvra::test
