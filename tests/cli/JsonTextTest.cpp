#include "Json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using zorn::cli::Json;
using zorn::cli::JsonText;

// Holds values at the edges: 4000000000 lies beyond the int32 range and must print unsigned, and a
// uint8_t of 200 must print as the number, not as a character.
TEST(JsonText, MembersInOrderNumbersAndEscapes) {
    const Json json = {{"n", -1},
                       {"u", uint32_t{4000000000u}},
                       {"byte", uint8_t{200}},
                       {"b", true},
                       {"none", zorn::cli::TextOrNull(nullptr)},
                       {"text", "a\"b\\c\nd\x01"},
                       {"empty", Json::array()},
                       {"pairs", {{1, 2}, {3, 4}}},
                       {"obj", {{"k", "v"}}}};
    EXPECT_EQ(JsonText(json), "{\"n\":-1,\"u\":4000000000,\"byte\":200,\"b\":true,\"none\":null,"
                              "\"text\":\"a\\\"b\\\\c\\nd\\u0001\",\"empty\":[],"
                              "\"pairs\":[[1,2],[3,4]],\"obj\":{\"k\":\"v\"}}");
}

TEST(JsonText, OutputIsAsciiAndTextThatIsNotUtf8BecomesReplacementCharacters) {
    const struct {
        const char* szName;
        const char* szText;
        const char* szExpected; // between the quotes
    } cases[] = {
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
         "\\u00e9\\u4e2d\\ud83d\\ude00"},
        {"ANSI code page text", "\xD6\xD0\xCE\xC4", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"lone continuation",
         "a\x80"
         "b",
         "a\\ufffdb"},
        {"not a lead byte", "\xFF\xFE", "\\ufffd\\ufffd"},
        {"overlong", "\xC0\xAF", "\\ufffd\\ufffd"},
        {"surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"cut at the end", "x\xE4\xB8", "x\\ufffd"},
        {"cut before ASCII", "\xE4\xB8\"", "\\ufffd\\\""},
    };
    // Each case serializes a bare string, so the whole output is that string in quotes.
    for (const auto& c : cases) {
        // Built piecewise: mingw's g++ 12 warns falsely on the concatenation.
        std::string expected(1, '"');
        expected.append(c.szExpected).push_back('"');
        // The case name is streamed so that a failure shows which row broke.
        EXPECT_EQ(JsonText(Json(c.szText)), expected) << c.szName;
    }
}

} // namespace
