#pragma once
// The chip a command names with --chip, and the flash layout it has with --mtp16k.

#include "ChipCatalogue.hpp"

#include <CLI/CLI.hpp>
#include <string>

namespace zorn::cli {

// Adds --chip, which ZORN_CHIP gives when the command line does not.
CLI::Option* AddChipOption(CLI::App& command, std::string& szChip, const std::string& szHelp);

// The catalogue row of the name (any case); null after printing why not.
const ChipInfo* FindChipOrFail(const std::string& szChip);

// The chip's layout: KM4025 with bMtp16k takes the 16 KB group. Null after printing why not
// (an unknown chip, or --mtp16k for a chip without that mode).
const ChipLayout* ChipLayoutOrFail(const std::string& szChip, bool bMtp16k);

} // namespace zorn::cli
