/*
 * Picks one serial number from the attached list. An empty probe accepts zero or one attached
 * emulator and leaves szSerial empty. A probe equal to an attached serial wins outright. Otherwise
 * the probe is read as a decimal index into the list. Each failure puts the numbered attached list
 * into szError so the user can choose again.
 */
#include "ProbeChoice.hpp"

#include <algorithm>
#include <charconv>

namespace zorn::cli {

namespace {

// Each serial is numbered by the index that ChooseProbe accepts: {"A", "B"} gives "attached: 0 A,
// 1 B".
std::string attachedList(const std::vector<std::string>& serials) {
    if (serials.empty()) {
        return "none is attached";
    }
    std::string szList = "attached:";
    for (size_t n = 0; n < serials.size(); ++n) {
        szList += " " + std::to_string(n) + " " + serials[n] + (n + 1 < serials.size() ? "," : "");
    }
    return szList;
}

} // namespace

bool ChooseProbe(const std::vector<std::string>& serials, const std::string& szProbe,
                 std::string& szSerial, std::string& szError) {
    szSerial.clear();
    if (szProbe.empty()) {
        if (serials.size() > 1) {
            szError = std::to_string(serials.size()) +
                      " emulators are attached; choose one with --probe SERIAL|INDEX or "
                      "ZORN_PROBE (" +
                      attachedList(serials) + ")";
            return false;
        }
        return true;
    }
    // A serial number first: one made of digits is still a serial when one matches.
    if (std::find(serials.begin(), serials.end(), szProbe) != serials.end()) {
        szSerial = szProbe;
        return true;
    }
    size_t nIndex = 0;
    const char* pEnd = szProbe.data() + szProbe.size();
    // from_chars reads decimal only and must use up the whole text, so "1x" and "-1" fail. With
    // two attached, "1" picks serials[1] and "2" is out of range.
    const auto [pStop, error] = std::from_chars(szProbe.data(), pEnd, nIndex);
    if (error == std::errc() && pStop == pEnd && nIndex < serials.size()) {
        szSerial = serials[nIndex];
        return true;
    }
    szError = "no emulator \"" + szProbe + "\" (" + attachedList(serials) + ")";
    return false;
}

} // namespace zorn::cli
