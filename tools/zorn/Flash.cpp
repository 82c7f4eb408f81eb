// zorn flash / erase / verify: µVision's Load from the command line, through the driver's own
// flash download (AG_Init items 19 and 20).

#include "ChipIdentity.hpp"
#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "Json.hpp"
#include "LoadSession.hpp"

#include "ProjectState.hpp"
#include "SimDeviceSource.hpp"

#include <cstdio>
#include <memory>

namespace {

using zorn::cli::LoadSession;
using zorn::debugger::DriverContext;
namespace debugger = zorn::debugger;

// Runs the flash, erase and verify commands through a LoadSession: each prepares the session,
// brings the driver up with FlashConnect as a recorded step, and turns a failed bring-up into a
// message with connectFailure. flash then compares CRCs to decide whether the chip already holds
// the image, writes the erase, program and verify switches into the driver settings, runs the
// erase and download steps in that order, and saves a virtual emulator's flash before reporting.
// setup registers the three subcommands, whose callbacks only store the work as the action to run.
constexpr const char* kFlashFailed = "flash download failed";

struct FlashOptions {
    zorn::cli::LoadOptions load;
    bool bNoErase = false;
    bool bNoProgram = false;
    bool bNoVerify = false;
    bool bForce = false;
    bool bQuiet = false; // nothing on standard output unless it fails
    // When set, this receives whether the image was found on the chip. It is written only after a
    // successful run, so on failure the caller's value stays as it was.
    bool* pSkipped = nullptr;
};

// Item 19's first half failed: either nothing answered, or the driver said why and the
// connection it left open is closed. A chip other than the one named is the usual cause, and
// the chip's identity says which.
int connectFailure(LoadSession& session) {
    DriverContext& driver = session.Driver();
    if (!driver.bConnected) {
        return zorn::cli::fail(zorn::cli::NoEmulatorMessage());
    }
    // The identity is read through the connection the failed bring-up left open, so ReadChip must
    // come before Disconnect.
    const zorn::cli::ChipReading chip =
        zorn::cli::ReadChip(driver.Comm(), session.Project().nChipType);
    driver.Disconnect();
    if (const std::string szMismatch = chip.Mismatch(session.Chip()); !szMismatch.empty()) {
        return zorn::cli::fail(szMismatch);
    }
    // Reached when Mismatch gives no text, so no other chip was identified.
    return zorn::cli::fail("the emulator or the chip is not ready");
}

void setSwitches(DriverContext& driver, bool bErase, bool bProgram, bool bVerify) {
    uint32_t& dwFlags = driver.Settings().dwOptFlags;
    // The three switch bits are cleared before the wanted ones are set, so no earlier setting
    // survives, and the other bits of dwOptFlags are kept. With erase and verify set before,
    // (false, true, false) leaves only the program bit of the three.
    dwFlags &= ~(debugger::kOptErase | debugger::kOptProgram | debugger::kOptVerify);
    dwFlags |= (bErase ? debugger::kOptErase : 0) | (bProgram ? debugger::kOptProgram : 0) |
               (bVerify ? debugger::kOptVerify : 0);
}

int flash(const FlashOptions& options) {
    LoadSession session(options.load);
    // A nonzero exit from Prepare is passed through untouched.
    if (const int nExit = session.Prepare()) {
        return nExit;
    }
    DriverContext& driver = session.Driver();
    ProjectState& project = session.Project();
    const uint16_t wImageCrc = project.wFlashCrc;
    if (!session.Step("bring-up", &DriverContext::FlashConnect)) {
        return connectFailure(session);
    }
    // A chip that already holds this very image is left alone (its checksum covers the whole
    // image unless Verify PRam narrows it, and then nothing can be concluded).
    bool bSkipped = false;
    uint16_t wChipCrc = wImageCrc;
    const bool bErase = !options.bNoErase;
    const bool bProgram = !options.bNoProgram;
    const bool bVerify = !options.bNoVerify;
    // Skipping needs all of these: no --force, programming wanted, Verify PRam off, a successful
    // CRC query and equal CRCs. With --force or --no-program the chip's CRC is never queried, and
    // a failed query just means the chip is programmed as usual.
    if (!options.bForce && bProgram && !project.bVerifyPram && session.ChipCrc(wChipCrc) &&
        wChipCrc == wImageCrc) {
        bSkipped = true;
    }
    if (bSkipped && !options.bQuiet) {
        // With --json, standard output is kept for the JSON document, so the notice goes to
        // stderr.
        std::fprintf(options.load.bJson ? stderr : stdout,
                     "The chip already holds this image (CRC 0x%04X): erase and programming "
                     "skipped (--force programs anyway).\n",
                     wImageCrc);
    }
    // The matching CRC has verified the skipped image already.
    setSwitches(driver, bErase && !bSkipped, bProgram && !bSkipped, bVerify && !bSkipped);
    // The third argument is true when the step is unwanted or the image is already held. A failed
    // erase keeps the download step from running at all.
    const bool bOk = session.Step("erase", &DriverContext::FlashErase, !bErase || bSkipped) &&
                     session.Step("download", &DriverContext::FlashProgram, !bProgram || bSkipped);
    if (!bOk && driver.bConnected) {
        driver.Disconnect(); // the erase half failed; programming has disconnected by itself
    }
    // This is also true after a skip when verification was asked, since the matching CRC stood in
    // for it.
    const bool bVerified = bOk && bVerify;
    // The virtual emulator's flash is kept before anything says it is programmed.
    if (const auto pEmulator = zorn::sim::InstalledEmulator(); bOk && pEmulator) {
        if (std::string szError; !pEmulator->Save(szError)) {
            return zorn::cli::fail(szError + " (the flash download is lost)");
        }
    }
    // The JSON document is printed on failure too, with kFlashFailed as its error text.
    if (options.load.bJson && !options.bQuiet) {
        zorn::cli::PrintJsonDocument({{"chip", session.Chip()},
                                      {"bytes", session.ProgramBytes()},
                                      {"crc", project.wFlashCrc},
                                      {"verified", bVerified},
                                      {"skipped", bSkipped},
                                      {"steps", session.StepsJson()}},
                                     bOk ? "" : kFlashFailed);
    }
    if (!bOk) {
        return zorn::cli::fail(kFlashFailed);
    }
    if (options.pSkipped) {
        *options.pSkipped = bSkipped;
    }
    if (!options.load.bJson && !options.bQuiet) {
        std::printf("%s: %u bytes, image CRC 0x%04X%s\n", session.Chip().c_str(),
                    session.ProgramBytes(), project.wFlashCrc, bVerified ? ", verified" : "");
    }
    return 0;
}

} // namespace

// Copies the caller's load options, silences the output and leaves --force off, so a chip already
// holding the image is left alone. bFlashed is true only when flash returned 0 without skipping,
// and the exit of flash is returned as it is.
int zorn::cli::FlashUnlessHeld(const LoadOptions& load, bool& bFlashed) {
    FlashOptions options;
    options.load = load;
    options.bQuiet = true;
    options.load.bJson = true; // the driver's progress texts go to stderr
    bool bSkipped = false;
    options.pSkipped = &bSkipped;
    const int nExit = flash(options);
    bFlashed = nExit == 0 && !bSkipped;
    return nExit;
}

namespace {

int erase(const zorn::cli::LoadOptions& options) {
    LoadSession session(options);
    if (const int nExit = session.Prepare()) {
        return nExit;
    }
    // Unlike flash, the switches are set before bring-up, with only erase on.
    setSwitches(session.Driver(), true, false, false);
    if (!session.Step("bring-up", &DriverContext::FlashConnect)) {
        return connectFailure(session);
    }
    const bool bOk = session.Step("erase", &DriverContext::FlashErase);
    // Finish runs whether or not the erase succeeded, before either outcome is reported.
    session.Finish();
    if (!bOk) {
        return zorn::cli::fail("erase failed");
    }
    zorn::cli::PrintResult({{"chip", session.Chip()}, {"steps", session.StepsJson()}}, "");
    return 0;
}

int verify(const zorn::cli::LoadOptions& options) {
    LoadSession session(options);
    if (const int nExit = session.Prepare()) {
        return nExit;
    }
    if (!session.Step("bring-up", &DriverContext::FlashConnect)) {
        return connectFailure(session);
    }
    const uint16_t wImageCrc = session.Project().wFlashCrc;
    uint16_t wChipCrc = wImageCrc;
    const bool bRead = session.ChipCrc(wChipCrc);
    session.Finish();
    if (!bRead) {
        return zorn::cli::fail("the flash CRC query failed");
    }
    using zorn::cli::Hex4;
    const bool bMatches = wChipCrc == wImageCrc;
    // A mismatch is accepted when Verify PRam is set, because the chip's CRC then covers a
    // narrowed range. A chip CRC of 0x1234 against an image CRC of 0xABCD fails the command unless
    // bVerifyPram holds; then the command exits 0 with the accepting text.
    const bool bAccepted = !bMatches && session.Project().bVerifyPram;
    if (!bMatches && !bAccepted) {
        return zorn::cli::fail("the chip's flash CRC is 0x" + Hex4(wChipCrc) + ", the image's 0x" +
                               Hex4(wImageCrc));
    }
    const std::string szText = bMatches ? session.Chip() + ": flash matches " + options.szHex +
                                              " (CRC 0x" + Hex4(wImageCrc) + ")"
                                        : session.Chip() +
                                              ": Verify PRam accepts the chip's flash CRC 0x" +
                                              Hex4(wChipCrc) + " (image 0x" + Hex4(wImageCrc) + ")";
    zorn::cli::PrintResult({{"chip", session.Chip()},
                            {"file", options.szHex},
                            {"crc", wImageCrc},
                            {"chip_crc", wChipCrc},
                            {"matches", bMatches}},
                           szText);
    return 0;
}

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    // The options live in shared_ptrs held by the stored lambdas, so the fields CLI11 fills during
    // parsing outlive setup. Each callback only assigns action, which runs after parsing.
    auto flashOptions = std::make_shared<FlashOptions>();
    CLI::App* command = app.add_subcommand(
        "flash", "Program a HEX file into the chip's flash and verify it, as the IDE's Load does");
    command->add_option("hex", flashOptions->load.szHex, "Intel HEX file")->required();
    // This is set for flash only; verify's options keep their default.
    flashOptions->load.bWriteImage = true;
    zorn::cli::AddLoadOptions(*command, flashOptions->load, true);
    command->add_flag("--no-erase", flashOptions->bNoErase,
                      "Do not erase (nor write the option registers) before programming");
    command->add_flag("--no-program", flashOptions->bNoProgram, "Do not program");
    command->add_flag("--no-verify", flashOptions->bNoVerify, "Do not verify the flash CRC");
    command->add_flag("--force", flashOptions->bForce,
                      "Program even when the chip already holds the image");
    command->add_flag("--json", flashOptions->load.bJson,
                      "Print {chip, bytes, crc, verified, skipped, steps: [{name, ok, ms}]}");
    command->callback(
        [flashOptions, &action] { action = [flashOptions] { return flash(*flashOptions); }; });

    auto eraseOptions = std::make_shared<zorn::cli::LoadOptions>();
    CLI::App* eraseCommand = app.add_subcommand(
        "erase", "Erase the chip's flash and write its option registers (chip defaults)");
    zorn::cli::AddLoadOptions(*eraseCommand, *eraseOptions, false);
    eraseCommand->callback(
        [eraseOptions, &action] { action = [eraseOptions] { return erase(*eraseOptions); }; });

    auto verifyOptions = std::make_shared<zorn::cli::LoadOptions>();
    CLI::App* verifyCommand = app.add_subcommand(
        "verify", "Compare the chip's flash CRC with a HEX file's image (exit 1 on mismatch)");
    verifyCommand->add_option("hex", verifyOptions->szHex, "Intel HEX file")->required();
    zorn::cli::AddLoadOptions(*verifyCommand, *verifyOptions, true);
    verifyCommand->callback(
        [verifyOptions, &action] { action = [verifyOptions] { return verify(*verifyOptions); }; });
}

// This one registration adds all three subcommands.
const zorn::cli::CommandRegistration registration{"flash", setup};

} // namespace
