#pragma once
// Base64 (RFC 4648, with padding): how the protocol carries memory contents.

#include <cstdint>
#include <string>
#include <vector>

namespace zorn::dap {

std::string Base64(const std::vector<uint8_t>& bytes);

} // namespace zorn::dap
