// zorn header: prints (or writes) the header that keeps a chip's SysTable free, in Keil C51's
// syntax or in sdcc's.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"

#include "AtomicFile.hpp"
#include "ChipCatalogue.hpp"
#include "ChipOption.hpp"
#include "Paths.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Produces the header that reserves a chip's SysTable. run resolves the chip and its layout, then
// either prints the text with carriage returns removed, as plain text or as a JSON member, or
// writes it into a folder under the layout's header name unless such a file already exists. The
// Keil text comes from BuildProjectHeaderText or BuildProjectHeaderFile, and the sdcc text from
// sdccHeaderText. setup registers the command with a deferred action.
struct Options {
    std::string szChip;
    std::string szFolder;
    bool bMtp16k = false;
    bool bSdcc = false;
};

// sdcc knows no `code ... _at_`. Its absolute declaration names the table without reserving it,
// so the header says how to keep the linker out.
std::string sdccHeaderText(const ChipLayout& layout) {
    // The SysTable address fills both placeholders, so the code-size limit ends code exactly where
    // the table starts: a wSysTable of 0x3F00 gives --code-size 0x3f00 and __at(0x3f00). The fixed
    // text and two hex numbers fit the buffer.
    char szBody[256];
    std::snprintf(szBody, sizeof szBody,
                  "/* Link with --code-size 0x%x so that no code is placed in the SysTable. */\n"
                  "__code __at(0x%x) unsigned char SysTable[5];\n",
                  layout.wSysTable, layout.wSysTable);
    return std::string("#ifndef __VL_MCU_CONFIG_H_\n#define __VL_MCU_CONFIG_H_\n\n") + szBody +
           "\n#endif  /* __VL_MCU_CONFIG_H_ */\n";
}

int run(const Options& options) {
    std::string szChip = options.szChip;
    // The name is a copy because RequireChip takes it by reference and may fill it. On failure the
    // failure exit is returned with no message added here.
    if (!zorn::cli::RequireChip(szChip)) {
        return zorn::cli::kExitFailure;
    }
    const ChipLayout* pLayout = zorn::cli::ChipLayoutOrFail(szChip, options.bMtp16k);
    if (!pLayout) {
        return zorn::cli::kExitFailure;
    }
    const ChipLayout& layout = *pLayout;
    if (options.szFolder.empty()) {
        std::string text;
        // Carriage returns are dropped from the printed text only; the file written below gets the
        // bytes as they were built.
        for (char ch : options.bSdcc ? sdccHeaderText(layout) : BuildProjectHeaderText(layout)) {
            if (ch != '\r') {
                text += ch;
            }
        }
        if (zorn::cli::JsonRequested()) {
            zorn::cli::PrintJson({{"header", text}});
        } else {
            std::fputs(text.c_str(), stdout);
        }
        return 0;
    }
    if (!IsDirectory(options.szFolder.c_str())) {
        return zorn::cli::fail("folder " + options.szFolder + " does not exist");
    }
    // The file name is the layout's szHeaderName with .h appended, joined to the folder.
    const std::string szPath =
        CombinePath(options.szFolder.c_str(), (std::string(layout.szHeaderName) + ".h").c_str())
            .Str();
    // An existing header is never rewritten: the user may have edited it.
    if (PathExists(szPath.c_str())) {
        zorn::cli::PrintResult({{"file", szPath}, {"written", false}},
                               szPath + " exists, left unchanged");
        return 0;
    }
    const std::string bytes =
        options.bSdcc ? sdccHeaderText(layout) : BuildProjectHeaderFile(layout);
    if (!WriteFileReplacing(szPath.c_str(), bytes.data(), bytes.size(), nullptr)) {
        return zorn::cli::fail("cannot write " + szPath);
    }
    zorn::cli::PrintResult({{"file", szPath}, {"written", true}}, "wrote " + szPath);
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "header", "Print the C51 header (KM*_Sys.h) that reserves a chip's SysTable, or write it "
                  "into a folder");
    zorn::cli::AddChipOption(*command, options->szChip, "Chip device name (KMC4001 ... KM2022)");
    command->add_flag("--mtp16k", options->bMtp16k, "KM4025 in its 16 KB (MTP) flash layout");
    command->add_flag("--sdcc", options->bSdcc,
                      "The header in sdcc's syntax (__code __at), with the --code-size to link "
                      "with");
    command->add_option("-o,--output-dir", options->szFolder,
                        "Write the header into this folder (an existing header is kept)");
    command->callback([options, &action] { action = [options] { return run(*options); }; });
}

const zorn::cli::CommandRegistration registration{"header", setup};

} // namespace
