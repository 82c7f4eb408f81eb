#include "Json.hpp"

namespace zorn::cli {

std::string JsonText(const Json& json) {
    return json.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace zorn::cli
