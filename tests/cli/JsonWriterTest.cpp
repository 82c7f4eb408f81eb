/*
 * Checks the streaming JsonWriter. Chained key and value calls, together with paired begin and end
 * calls, produce the commas, colons and brackets, and str() returns the text built so far. Unlike
 * JsonText, valid UTF-8 passes through as raw bytes. In the table, each malformed byte becomes its
 * own U+FFFD escape, even in sequences cut short, where JsonText writes one per sequence.
 */
#include "JsonWriter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// One writer builds an object that holds scalars, an empty array, an array of arrays and a nested
// object, so separators are tested at every depth.
TEST(JsonWriter, NestingCommasAndEscapes) {
    zorn::cli::JsonWriter json;
    json.beginObject();
    json.key("n").value(-1);
    json.key("u").value(uint32_t{4000000000u});
    json.key("b").value(true);
    // The cast selects the const char* overload, and the expected text shows that a null pointer
    // there is written as null.
    json.key("none").value(static_cast<const char*>(nullptr));
    json.key("text").value("a\"b\\c\nd\x01\xC3\xA9");
    // An array closed right after it opens must come out as [] with no stray comma.
    json.key("empty").beginArray().endArray();
    json.key("pairs").beginArray();
    // Inner arrays written one after another inside the outer array get a comma between them but
    // none before the first.
    json.beginArray().value(1).value(2).endArray();
    json.beginArray().value(3).value(4).endArray();
    json.endArray();
    json.key("obj").beginObject().key("k").value("v").endObject();
    json.endObject();
    EXPECT_EQ(json.str(), "{\"n\":-1,\"u\":4000000000,\"b\":true,\"none\":null,"
                          "\"text\":\"a\\\"b\\\\c\\nd\\u0001\xC3\xA9\",\"empty\":[],"
                          "\"pairs\":[[1,2],[3,4]],\"obj\":{\"k\":\"v\"}}");
}

TEST(JsonWriter, TextThatIsNotUtf8BecomesReplacementCharacters) {
    const struct {
        const char* szName;
        std::string_view text;
        std::string_view expected; // between the quotes
    } cases[] = {
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
         "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"ANSI code page text", "\xD6\xD0\xCE\xC4", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"lone continuation",
         "a\x80"
         "b",
         "a\\ufffdb"},
        {"not a lead byte", "\xFF\xFE", "\\ufffd\\ufffd"},
        {"overlong", "\xC0\xAF", "\\ufffd\\ufffd"},
        {"overlong three bytes", "\xE0\x80\xAF", "\\ufffd\\ufffd\\ufffd"},
        {"surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"cut at the end", "x\xE4\xB8", "x\\ufffd\\ufffd"},
        {"cut before ASCII", "\xE4\xB8\"", "\\ufffd\\ufffd\\\""},
    };
    for (const auto& c : cases) {
        // A fresh writer per case keeps separator state from one case out of the next.
        zorn::cli::JsonWriter json;
        // A lone top-level value with no enclosing container makes str() just the quoted string.
        json.value(c.text);
        // Built piecewise: mingw's g++ 12 warns falsely on the concatenation.
        std::string expected(1, '"');
        expected.append(c.expected).push_back('"');
        EXPECT_EQ(json.str(), expected) << c.szName;
    }
}

} // namespace
