#pragma once
// The commands' --json output, built with nlohmann::json: members keep the order in which they
// are added.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace zorn::cli {

using Json = nlohmann::ordered_json;

// A text value, or null for no text.
inline Json TextOrNull(const char* szText) {
    return szText ? Json(szText) : Json(nullptr);
}

// A name as a member name of the documents, which are all in snake_case: "lvw-interrupt" becomes
// "lvw_interrupt".
std::string JsonKey(std::string szName);

// Name and value pairs as one object, the names as JsonKey makes them.
Json JsonObject(const std::vector<std::pair<std::string, std::string>>& pairs);

// Compact text in plain ASCII, whatever code page a console uses: other characters are written
// as \u escapes, and bytes of text that are not UTF-8 (a file in the ANSI code page) as U+FFFD,
// so the output is always valid JSON.
std::string JsonText(const Json& json);

} // namespace zorn::cli
