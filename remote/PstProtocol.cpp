/*
 * Reads a datagram of PST groups into one Request and words the replies to its queries. Parse
 * moves a Reader through the text, giving elements to apply, which sets the single command, and
 * question words to ask, which collects the queries. A syntax error anywhere discards the whole
 * datagram, even what was understood before it. Unknown names and unusable values are passed over
 * without an error. Reply works apart from this, on one query and the reading handed to it.
 */
#include "PstProtocol.h"

#include "numbers.h"

#include <algorithm>

namespace kelvra::pst
{
namespace
{

constexpr std::size_t MaxName = 32;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// An element's text: printable ASCII and tabs, no markup.
bool isTextChar(char c)
{
    return (c >= 0x20 && c < 0x7F && c != '<' && c != '>') || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the datagram from the front; each call takes what it matches, or nothing.
class Reader
{
public:
    explicit Reader(std::string_view text) : m_rest(text) {}

    [[nodiscard]] bool atEnd() const { return m_rest.empty(); }
    void skipBlanks()
    {
        while (!m_rest.empty() && isBlank(m_rest.front()))
            m_rest.remove_prefix(1);
    }
    // Matches case exactly and removes nothing on a mismatch, so a caller can try one literal
    // after another at the same place.
    [[nodiscard]] bool take(std::string_view literal)
    {
        if (!m_rest.starts_with(literal))
            return false;
        m_rest.remove_prefix(literal.size());
        return true;
    }
    // One to MaxName capitals, digits or underscores.
    [[nodiscard]] std::optional<std::string_view> name() { return run(isNameChar, 1, MaxName); }
    // Cannot fail: an empty run is allowed and the limit is all that remains. It stops before
    // markup and also before a line break, so an element's text has to stay on one line.
    [[nodiscard]] std::string_view text() { return run(isTextChar, 0, m_rest.size()).value_or(std::string_view{}); }

private:
    template <typename Predicate>
    std::optional<std::string_view> run(Predicate belongs, std::size_t least, std::size_t most)
    {
        const auto end = std::find_if_not(m_rest.begin(), m_rest.end(), belongs);
        const auto length = static_cast<std::size_t>(end - m_rest.begin());
        // A run that is too long is refused whole, not cut at the limit, and the input stays where
        // it was.
        if (length < least || length > most)
            return std::nullopt;
        const std::string_view out = m_rest.substr(0, length);
        m_rest.remove_prefix(length);
        return out;
    }

    // A view of the caller's datagram, as are the names and texts handed out, so those bytes must
    // outlive them all.
    std::string_view m_rest;
};

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A number as rotctld's P takes it ("85", "85.5", "85,5"), or Hamlib 4.6's "85.000000.2" (its
// "%f.2" prints the number, then ".2"): a second point after the decimals, digits alone after
// it, ends the number.
std::optional<int> azimuthIn(std::string_view text)
{
    text = trimmed(text);
    // For "85.000000.2" the points are at 2 and 9, and the text is cut to "85.000000". "85..2" has
    // no decimals between the points and "85.0." no digit after the second, so both go on uncut.
    if (const auto first = text.find('.'); first != std::string_view::npos) {
        const auto second = text.find('.', first + 1);
        if (second != std::string_view::npos && second > first + 1 && second + 1 < text.size() &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(second) + 1, text.end(), isDigit))
            text = text.substr(0, second);
    }
    const auto degrees = ParseDegrees(text);
    // The range is tested before rounding, so 360.4 is refused although it would round to 360.
    if (!degrees || *degrees < 0 || *degrees > 360)
        return std::nullopt;
    const auto whole = RoundToInt16(*degrees);
    return whole ? std::optional<int>(*whole) : std::nullopt;
}

void apply(std::string_view name, std::string_view text, Request& request)
{
    // Otherwise the later command replaces the earlier one: an azimuth followed by a park leaves
    // the park. Since a stop returns here, it holds wherever it stands in the datagram.
    if (request.command && std::holds_alternative<command::Stop>(*request.command))
        return; // nothing overrides a stop
    if (name == "STOP" && trimmed(text) == "1") {
        request.command = command::Stop{};
    } else if (name == "PARK" && trimmed(text) == "1") {
        request.command = command::Park{};
    } else if (name == "AZIMUTH") {
        // An unusable azimuth leaves a command set earlier in the datagram as it was.
        if (const auto azimuth = azimuthIn(text))
            request.command = command::MoveTo{*azimuth};
    }
}

void ask(std::string_view word, Request& request)
{
    std::optional<Query> query;
    if (word == "AZ")
        query = Query::Azimuth;
    else if (word == "EL")
        query = Query::Elevation;
    else if (word == "TGA")
        query = Query::Target;
    // Each asked once per datagram however often it stands there: one datagram, at most three replies.
    if (query && std::find(request.queries.begin(), request.queries.end(), *query) == request.queries.end())
        request.queries.push_back(*query);
}

} // namespace

std::optional<Request> Parse(std::string_view datagram)
{
    Request request;
    Reader in(datagram);
    // Tells an empty or blank datagram, which is refused, from "<PST></PST>", which is a valid
    // request with nothing in it.
    bool groups = false;
    for (in.skipBlanks(); !in.atEnd(); in.skipBlanks()) {
        if (!in.take("<PST>"))
            return std::nullopt;
        groups = true;
        // The closing tag is tried before the plain "<" below, which would match its first
        // character. When the input ends inside a group, both fail and so does name(), so an
        // unclosed group is refused rather than looping.
        for (in.skipBlanks(); !in.take("</PST>"); in.skipBlanks()) {
            if (in.take("<")) { // <NAME>text</NAME>
                const auto name = in.name();
                // PST as an element name would be a group inside a group, which is refused.
                if (!name || *name == "PST" || !in.take(">"))
                    return std::nullopt;
                const std::string_view text = in.text();
                // The optional names are compared as they are: a missing closing name is empty and
                // so differs from the opening one, as does any other name.
                if (!in.take("</") || in.name() != name || !in.take(">"))
                    return std::nullopt;
                apply(*name, text, request);
            } else { // NAME?
                const auto word = in.name();
                if (!word || !in.take("?"))
                    return std::nullopt;
                ask(*word, request);
            }
        }
    }
    if (!groups)
        return std::nullopt;
    return request;
}

std::optional<std::string> Reply(Query query, const RemoteReading& reading, std::optional<int> target)
{
    switch (query) {
    case Query::Azimuth:
        if (reading.state != RemoteReading::State::Azimuth)
            return std::nullopt;
        // The heading goes out in whole degrees: 123.4 is answered as "AZ:123" and a carriage
        // return.
        if (const auto whole = RoundToInt16(reading.azimuth))
            return "AZ:" + std::to_string(*whole) + "\r";
        return std::nullopt;
    case Query::Elevation:
        // The elevation is a constant 0 and is answered even when there is no azimuth reading.
        return std::string("EL:0\r");
    case Query::Target:
        if (!target)
            return std::nullopt;
        return "TGA:" + std::to_string(*target) + "\r";
    }
    return std::nullopt;
}

} // namespace kelvra::pst
