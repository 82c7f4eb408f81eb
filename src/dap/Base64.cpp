/*
 * Encodes bytes as padded Base64 three at a time. Each group of up to three bytes becomes a 24-bit
 * value cut into four 6-bit digits, and '=' fills the digits a short final group lacks.
 */
#include "Base64.hpp"

namespace zorn::dap {

std::string Base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string szText;
    szText.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t nLeft = bytes.size() - i;
        const uint32_t dwGroup = uint32_t{bytes[i]} << 16 |
                                 (nLeft > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                                 (nLeft > 2 ? uint32_t{bytes[i + 2]} : 0);
        szText += kDigits[dwGroup >> 18 & 63];
        szText += kDigits[dwGroup >> 12 & 63];
        // One byte left gives two digits and "==", two give three digits and "="; 4 bytes encode
        // to 8 characters.
        szText += nLeft > 1 ? kDigits[dwGroup >> 6 & 63] : '=';
        szText += nLeft > 2 ? kDigits[dwGroup & 63] : '=';
    }
    return szText;
}

} // namespace zorn::dap
