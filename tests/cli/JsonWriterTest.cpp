#include "JsonWriter.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(JsonWriter, NestingCommasAndEscapes) {
    zorn::cli::JsonWriter json;
    json.beginObject();
    json.key("n").value(-1);
    json.key("u").value(uint32_t{4000000000u});
    json.key("b").value(true);
    json.key("none").value(static_cast<const char*>(nullptr));
    json.key("text").value("a\"b\\c\nd\x01\xC3\xA9");
    json.key("empty").beginArray().endArray();
    json.key("pairs").beginArray();
    json.beginArray().value(1).value(2).endArray();
    json.beginArray().value(3).value(4).endArray();
    json.endArray();
    json.key("obj").beginObject().key("k").value("v").endObject();
    json.endObject();
    EXPECT_EQ(json.str(), "{\"n\":-1,\"u\":4000000000,\"b\":true,\"none\":null,"
                          "\"text\":\"a\\\"b\\\\c\\nd\\u0001\xC3\xA9\",\"empty\":[],"
                          "\"pairs\":[[1,2],[3,4]],\"obj\":{\"k\":\"v\"}}");
}

} // namespace
