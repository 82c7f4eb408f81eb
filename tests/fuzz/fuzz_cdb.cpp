// sdcc's debug-file reader on arbitrary text, in memory: every problem names a line of the
// input, and every type read formats and names itself without reading past its bytes.

#include "CdbReader.hpp"
#include "SourceEngine.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    using namespace zorn::sourcedebug;
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    std::vector<CdbProblem> problems;
    const CdbProgram program = ReadCdb(text, problems);
    size_t nLines = 1;
    for (char c : text) {
        nLines += c == '\n';
    }
    for (const CdbProblem& problem : problems) {
        if (problem.nLine == 0 || problem.nLine > nLines || problem.szMessage.empty()) {
            std::abort();
        }
    }
    const std::vector<uint8_t> bytes(64, 0xA5);
    for (const Symbol& symbol : program.symbols) {
        if (symbol.pType) {
            TypeName(*symbol.pType);
            if (TypeSize(program, *symbol.pType) <= bytes.size()) {
                FormatValue(program, *symbol.pType, bytes.data(), uint32_t(bytes.size()));
            }
        }
    }
    return 0;
}
