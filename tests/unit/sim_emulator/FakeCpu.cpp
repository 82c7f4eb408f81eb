#include "FakeCpu.hpp"

#include <algorithm>
#include <sstream>

namespace zorn::sim::test {

void FakeCpu::Reset() {
    wPc = 0;
    sfr.fill(0);
    // SFR addresses start at 0x80, so SP at 0x81 is index 1. ReadSfr's `& 0x7F` lands on the same
    // slot.
    sfr[0x81 - 0x80] = 0x07; // SP
}

bool FakeCpu::Run(uint32_t nMax, uint64_t nMaxCycles, std::span<const uint16_t> breakpoints,
                  bool bSkipFirst) {
    // One step is one cycle, so both limits bound the same count. For example, nMax 100 with
    // nMaxCycles 30 runs 30 steps.
    for (uint32_t n = 0; n < nMax && n < nMaxCycles; ++n) {
        // With bSkipFirst the entry PC is not checked, so a run that starts on a breakpoint moves
        // past it. From the second step on, every PC is checked.
        const bool bCheck = n > 0 || !bSkipFirst;
        if (bCheck && std::find(breakpoints.begin(), breakpoints.end(), wPc) != breakpoints.end()) {
            return true;
        }
        ++wPc;
        ++nCycles;
    }
    return false;
}

TargetCpuFactory FakeCpuFactory() {
    return [](const NorFlash&) { return std::make_unique<FakeCpu>(); };
}

std::vector<uint8_t> BlockFromText(const std::string& text, bool bSignature) {
    std::vector<uint8_t> block(16, 0);
    std::istringstream in(text);
    std::string byte;
    // Takes whitespace-separated hex tokens, up to 16. Bytes the text does not give stay 0, and a
    // token that is not hex makes stoul throw.
    for (size_t n = 0; n < block.size() && in >> byte; ++n) {
        block[n] = static_cast<uint8_t>(std::stoul(byte, nullptr, 16));
    }
    // Fourteen tokens with separators come to at most 42 characters. Text that names bytes 14 or
    // 15 is longer, so what it gives is kept.
    if (bSignature && block[14] == 0 && block[15] == 0 && text.size() <= 3 * 14) {
        block[14] = 'H';
        block[15] = 'X';
    }
    return block;
}

Exchange Send(VirtualEmulator& emulator, const std::string& blockText, bool bOut,
              std::vector<uint8_t> data, uint32_t dwTimeout) {
    const std::vector<uint8_t> block = BlockFromText(blockText);
    uint32_t nSession = 0;
    emulator.Connect(nSession);
    Exchange exchange;
    exchange.data = std::move(data);
    // The data is moved into the exchange before its pointer is taken, so a data-in reply fills
    // the vector that is returned.
    EmuRequest request{
        block.data(), 16, bOut, exchange.data.data(), static_cast<uint32_t>(exchange.data.size()),
        dwTimeout};
    exchange.reply = emulator.Execute(request, nSession);
    return exchange;
}

Exchange SendIn(VirtualEmulator& emulator, const std::string& blockText, uint32_t nLength) {
    // The 0xEE fill makes any byte the reply left untouched easy to spot.
    return Send(emulator, blockText, false, std::vector<uint8_t>(nLength, 0xEE));
}

} // namespace zorn::sim::test
