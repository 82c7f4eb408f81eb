#pragma once
// A small streaming JSON writer for the commands' --json output: compact, with commas placed
// automatically. Text is passed through byte for byte apart from the escapes JSON requires; bytes
// that are not UTF-8 become U+FFFD, so the output is always valid JSON.

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace zorn::cli {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The name of the next member of the current object.
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return text ? value(std::string_view(text)) : null(); }
    JsonWriter& value(bool flag);
    template <std::integral T>
    requires(!std::same_as<T, bool>) JsonWriter& value(T number) {
        return raw(std::to_string(number));
    }
    JsonWriter& null() { return raw("null"); }

    const std::string& str() const { return m_text; }

private:
    JsonWriter& raw(std::string_view token);
    void separate();

    std::string m_text;
    std::vector<bool> m_first; // per open container: no element written yet
    bool m_afterKey = false;
};

} // namespace zorn::cli
