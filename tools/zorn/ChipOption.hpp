#pragma once
// The chip a command names with --chip, and the flash layout it has with --mtp16k.

#include "ChipCatalogue.hpp"

#include <CLI/CLI.hpp>
#include <string>

namespace zorn::cli {

// Adds --chip, which ZORN_CHIP gives when the command line does not.
CLI::Option* AddChipOption(CLI::App& command, std::string& szChip, const std::string& szHelp);

// A project's own settings: the first zorn-project.ini in the current folder or above it. Its
// [project] section names the project's chip (chip = KM4013) for commands run anywhere in the
// project without --chip or ZORN_CHIP.
constexpr const char* kProjectSettingsFile = "zorn-project.ini";

// Fills an empty szChip from the project's settings, when a file names one. False after printing
// why not: a settings file that cannot be read, or names no chip of the catalogue.
bool ChipFromProjectSettings(std::string& szChip);

// As ChipFromProjectSettings, and a chip must come out of it. False after printing why not.
bool RequireChip(std::string& szChip);

// The catalogue row of the name (any case); null after printing why not.
const ChipInfo* FindChipOrFail(const std::string& szChip);

// The chip's layout: KM4025 with bMtp16k takes the 16 KB group. Null after printing why not
// (an unknown chip, or --mtp16k for a chip without that mode).
const ChipLayout* ChipLayoutOrFail(const std::string& szChip, bool bMtp16k);

} // namespace zorn::cli
