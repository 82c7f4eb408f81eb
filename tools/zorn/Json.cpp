/*
 * Helpers that shape the commands' JSON: snake_case member names, string pairs as objects, and
 * compact ASCII-only text.
 */
#include "Json.hpp"

#include <algorithm>

namespace zorn::cli {

std::string JsonKey(std::string szName) {
    // Only hyphens change; letters keep their case.
    std::replace(szName.begin(), szName.end(), '-', '_');
    return szName;
}

Json JsonObject(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Json json = Json::object();
    for (const auto& [szName, szValue] : pairs) {
        json[JsonKey(szName)] = szValue;
    }
    return json;
}

std::string JsonText(const Json& json) {
    return json.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace zorn::cli
