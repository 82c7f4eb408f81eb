#pragma once
// µVision's two project-level hooks: DllUv3Cap (setup dialogs and capability questions) and
// EnumUv351 (project load: chip, option words, flash image and its CRC).

#include "DriverContext.hpp"
#include "HexToBin.hpp"
#include "HostRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorn::debugger {

// What both hooks answer for "which target family": the 8051.
constexpr int32_t kTargetFamily8051 = 8051;

// EnumUv351 code 2 results besides kTargetFamily8051.
constexpr int32_t kProjectFileNotCreated = -1;
constexpr int32_t kTemplateMissing = -2;
constexpr int32_t kProjectFileNotLoaded = 2;
// RunRegisterConfig: OK was pressed but the record could not be saved (nothing is stored).
constexpr int32_t kOptionsNotSaved = -3;

// The name of the project option file inside the project folder.
constexpr const char* kProjectOptionFile = "Km40ProjCfg.ini";

int32_t CapabilityHook(DriverContext& driver, uint32_t nCode, agdi::CapabilityRecord* pRecord);
int32_t ProjectHook(DriverContext& driver, agdi::ProjectRecord* pRecord, uint32_t nCode);

// The selected chip's option words and flash switches from the project option file that the
// configuration holds; an unknown chip gets all-zero words. An option value its field cannot
// hold leaves no option words in force (the project refuses to flash) and is returned as the
// reason (empty on success).
std::string LoadProjectOptions(ProjectState& project);
// Converts a HEX file into the selected chip's flash image with its option block and writes it
// to szBin; on success wFlashCrc takes the image's CRC. The converter's result (kOk on success);
// the converter keeps the image and the reason of a failure.
// With hexText, the HEX text is that (szHex only names it in messages), not szHex's contents.
int ConvertProjectImage(ProjectState& project, const std::string& szHex, const std::string& szBin,
                        C_CLHexToBin& converter,
                        std::optional<std::string_view> hexText = std::nullopt);

// The project option file's template: conf/zorn.ini in the host program's folder.
std::string ProjectTemplatePath();

// Creates szProjectFile as a line-by-line text copy of the template when it does not exist yet,
// leaving out the administrator password's section: project files are shared, the tool
// configuration is not. 0 when the file exists afterwards, kTemplateMissing, or
// kProjectFileNotCreated (nothing is left behind then).
int32_t EnsureProjectOptionFile(const std::string& szProjectFile);

// Reads the option record of the current configuration document for nChipType. Each value must
// fit the field the chip's encoder gives it (a wider one would spill into its neighbours' bits);
// "" when all do, else a message naming the first key that does not, and the record is untouched.
std::string ReadCheckedUiOptions(uint32_t nChipType, UiOptRecord& record);

} // namespace zorn::debugger
