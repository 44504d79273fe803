#pragma once
// What the console may send to the controller: the poll "C", the stop "S" and the move "M" followed
// by at most three characters of a target text, which are digits, '.' and '-' (a preset may bring
// a minus sign). Target texts hold no letters, so each letter begins the next command and the
// stream splits into commands in one way only. The checker takes the stream in whatever pieces
// the line delivers it.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::test
{

class WireGrammar
{
public:
    // Checks the next bytes; false from the first byte outside the grammar on.
    bool feed(std::string_view bytes)
    {
        for (const char c : bytes) {
            if (!m_error.empty())
                return false;
            check(c);
            ++m_checked;
        }
        return m_error.empty();
    }

    // Where and how the grammar broke; empty while it holds.
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] std::size_t bytesChecked() const { return m_checked; }

    // The commands whose end has been seen (the next letter followed them), each once.
    [[nodiscard]] std::vector<std::string> takeCommands() { return std::exchange(m_done, {}); }

    static constexpr std::size_t MaxTargetLength = 3;

private:
    static constexpr bool isTargetCharacter(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

    void check(char c)
    {
        if (c == 'C' || c == 'S' || c == 'M') {
            if (!m_current.empty())
                m_done.push_back(std::move(m_current));
            m_current.assign(1, c);
            return;
        }
        if (!isTargetCharacter(c))
            fail(c, "is neither a command letter nor a target character");
        else if (m_current.empty() || m_current.front() != 'M')
            fail(c, "follows no move command");
        else if (m_current.size() > MaxTargetLength)
            fail(c, "makes the move command's target longer than three characters");
        else
            m_current.push_back(c);
    }

    void fail(char c, const char* why)
    {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(c));
        m_error = "byte " + std::to_string(m_checked) + " (" + byte + ") " + why + ", after \"" + m_current + '"';
    }

    std::string m_current; // the command being read, its letter first
    std::vector<std::string> m_done;
    std::string m_error;
    std::size_t m_checked = 0;
};

} // namespace kelvra::test
