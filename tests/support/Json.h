// Just enough JSON for MediaTool's documents: objects, arrays, strings and whole numbers. A
// document that is not such JSON throws std::runtime_error, saying where.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class Json {
public:
    explicit Json(const std::string& text) : m_text(text), m_at(0) {}

    struct Value {
        enum Kind { String, Number, Object, Array } kind = String;
        std::string text;
        long number = 0;
        std::vector<std::pair<std::string, Value>> members;
        std::vector<Value> items;
        const Value* Member(const std::string& name) const;
    };

    Value Document();

private:
    void Skip();
    void Expect(char c);
    bool Next(char c);
    std::string String();
    Value Parse();

    const std::string& m_text;
    size_t m_at;
};

}  // namespace testsupport
