#include "JsonWriter.hpp"

#include <cstdio>

namespace zorn::cli {

void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back()) {
            m_text += ',';
        }
        m_first.back() = false;
    }
}

JsonWriter& JsonWriter::raw(std::string_view token) {
    separate();
    m_text += token;
    return *this;
}

JsonWriter& JsonWriter::beginObject() {
    raw("{");
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    m_first.pop_back();
    m_text += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    raw("[");
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    m_first.pop_back();
    m_text += ']';
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    value(name);
    m_text += ':';
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    return raw(flag ? "true" : "false");
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    m_text += '"';
    for (char ch : text) {
        switch (ch) {
        case '"':
            m_text += "\\\"";
            break;
        case '\\':
            m_text += "\\\\";
            break;
        case '\n':
            m_text += "\\n";
            break;
        case '\r':
            m_text += "\\r";
            break;
        case '\t':
            m_text += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(ch) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(ch));
                m_text += escape;
            } else {
                m_text += ch;
            }
        }
    }
    m_text += '"';
    return *this;
}

} // namespace zorn::cli
