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

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&](size_t n) { return static_cast<unsigned char>(text[n]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80; // range of the second byte, which rules out the bad forms
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t n = 2; n < length; ++n) {
        if (byte(n) < 0x80 || byte(n) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    m_text += '"';
    for (size_t n = 0; n < text.size(); ++n) {
        const char ch = text[n];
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
            } else if (static_cast<unsigned char>(ch) < 0x80) {
                m_text += ch;
            } else if (const size_t length = utf8SequenceLength(text.substr(n))) {
                m_text += text.substr(n, length);
                n += length - 1;
            } else {
                // Text in another encoding (a file in the ANSI code page): each byte that is not
                // UTF-8 becomes the replacement character, so the output stays valid JSON.
                m_text += "\\ufffd";
            }
        }
    }
    m_text += '"';
    return *this;
}

} // namespace zorn::cli
