#include "Json.hpp"

#include <algorithm>

namespace zorn::cli {

std::string JsonKey(std::string szName) {
    std::replace(szName.begin(), szName.end(), '-', '_');
    return szName;
}

std::string JsonText(const Json& json) {
    return json.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace zorn::cli
