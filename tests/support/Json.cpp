/*
 * Parses a JSON text by recursive descent, moving one cursor, m_at, through the text, which is
 * held by reference. Document parses one value with Parse and then allows only blanks after it.
 * Parse picks the value's kind from its first non-blank character. Skip runs before each token
 * check in Expect and Next, so blanks may stand between any two tokens.
 */
#include "Json.h"

#include "FileSystem.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

const Json::Value* Json::Value::Member(const std::string& name) const
{
    // A linear search: with a repeated name the first member wins, and a missing name gives
    // nullptr.
    for (const auto& member : members) {
        if (member.first == name)
            return &member.second;
    }
    return nullptr;
}

Json::Value Json::Document()
{
    Value value = Parse();
    Skip();
    if (m_at != m_text.size())
        throw std::runtime_error("text after the document");
    return value;
}

void Json::Skip()
{
    while (m_at < m_text.size() && strchr(" \t\r\n", m_text[m_at]) != nullptr)
        ++m_at;
}

void Json::Expect(char c)
{
    Skip();
    if (m_at >= m_text.size() || m_text[m_at] != c)
        throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(m_at));
    ++m_at;
}

bool Json::Next(char c)
{
    Skip();
    if (m_at < m_text.size() && m_text[m_at] == c) {
        ++m_at;
        return true;
    }
    return false;
}

std::string Json::String()
{
    Expect('"');
    std::string text;
    while (m_at < m_text.size() && m_text[m_at] != '"') {
        char c = m_text[m_at++];
        if (static_cast<unsigned char>(c) < 0x20)
            throw std::runtime_error("control character in a string");
        if (c == '\\') {
            // at() throws std::out_of_range when the backslash is the text's last character.
            const char e = m_text.at(m_at++);
            switch (e) {
            case '"': case '\\': case '/': c = e; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'u': {
                const unsigned code = std::stoul(m_text.substr(m_at, 4), nullptr, 16);
                m_at += 4;
                text += Narrow(std::wstring(1, static_cast<wchar_t>(code)));
                continue;
            }
            default: throw std::runtime_error("bad escape");
            }
        }
        text += c;
    }
    Expect('"');
    return text;
}

Json::Value Json::Parse()
{
    Value value;
    Skip();
    if (m_at >= m_text.size())
        throw std::runtime_error("document ends early");
    // The quote is only looked at here; String's Expect consumes it.
    if (m_text[m_at] == '"') {
        value.text = String();
    } else if (Next('{')) {
        value.kind = Value::Object;
        if (!Next('}')) {
            do {
                std::string name = String();
                Expect(':');
                // Members keep document order, repeated names included.
                value.members.emplace_back(name, Parse());
            } while (Next(','));
            Expect('}');
        }
    } else if (Next('[')) {
        value.kind = Value::Array;
        if (!Next(']')) {
            do
                value.items.push_back(Parse());
            while (Next(','));
            Expect(']');
        }
    } else {
        value.kind = Value::Number;
        size_t used = 0;
        // std::stol takes an optional sign and digits and reports in used how many characters it
        // read. For "42, ..." used is 2, and the cursor stops on the comma. A token that is no
        // number makes stol throw std::invalid_argument.
        value.number = std::stol(m_text.substr(m_at), &used);
        m_at += used;
    }
    return value;
}

}  // namespace testsupport
