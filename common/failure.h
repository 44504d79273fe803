#pragma once
// An error that ends what the caller was doing: a number and a description that says what to fix.
// Start-up shows it in a message box and ends the program; nothing here throws.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kelvra
{

// Error numbers, one per kind of failure, shown to the operator beside the description.
namespace error
{
constexpr int Overflow = 6;
constexpr int FileNotFound = 53;
constexpr int FileAccess = 75;
constexpr int PermissionDenied = 70;
constexpr int InvalidValue = 380;
constexpr int InvalidPort = 8002;
constexpr int PortInUse = 8005;
constexpr int PortOpenFailed = 8012;
constexpr int PortSetupFailed = 8015;
constexpr int PortWriteFailed = 8020;
constexpr int PortReadFailed = 8021;
constexpr int PortLost = 8022;
constexpr int NetworkSetup = 9100;
} // namespace error

struct Failure {
    int number = 0;
    std::string description;
};

// A value or the failure that prevented it.
template <class T> class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Failure failure) : m_state(std::move(failure)) {}

    [[nodiscard]] bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    [[nodiscard]] const T& value() const&
    {
        assert(ok());
        return std::get<T>(m_state);
    }
    [[nodiscard]] T&& value() &&
    {
        assert(ok());
        return std::get<T>(std::move(m_state));
    }
    [[nodiscard]] const Failure& failure() const
    {
        assert(!ok());
        return std::get<Failure>(m_state);
    }

private:
    std::variant<T, Failure> m_state;
};

// The outcome of an operation that returns nothing: ok(), or failed() with its failure.
class [[nodiscard]] Status
{
public:
    Status() = default;
    Status(Failure failure) : m_failure(std::move(failure)) {}
    [[nodiscard]] static Status Ok() { return {}; }

    [[nodiscard]] bool ok() const { return !m_failure.has_value(); }
    [[nodiscard]] bool failed() const { return m_failure.has_value(); }
    [[nodiscard]] const Failure& failure() const
    {
        assert(failed());
        return *m_failure;
    }

private:
    std::optional<Failure> m_failure;
};

} // namespace kelvra
