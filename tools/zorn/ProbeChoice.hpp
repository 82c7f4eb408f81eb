#pragma once
// Which attached emulator a command works with: the one --probe (or ZORN_PROBE) names by its
// serial number or its index in `zorn list`, or the only one attached. With several attached
// and none named the choice is refused rather than guessed.

#include <string>
#include <vector>

namespace zorn::cli {

// The serial of the chosen emulator; empty when there is nothing to choose (none attached and
// none named: the command reports the missing emulator itself). False with the message when the
// probe names no attached emulator or several are attached and none is named.
bool ChooseProbe(const std::vector<std::string>& serials, const std::string& szProbe,
                 std::string& szSerial, std::string& szError);

} // namespace zorn::cli
