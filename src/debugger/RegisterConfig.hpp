#pragma once
// Running the option dialogs for the driver: the selected chip's Register Config dialog on the
// project option file (or the template), the Flash Download Setup dialog, and what OK stores.

#include "DialogModel.hpp"
#include "ProjectState.hpp"

#include <cstdint>
#include <string>

class AdminPassword;

namespace zorn::debugger {

// The administrator password setting: key PASSWORD of section [Administrator] in the tool
// configuration conf/zorn.ini of the host folder; absent, the default password.
constexpr const char* kAdminSection = "Administrator";
constexpr const char* kAdminKey = "PASSWORD";
AdminPassword LoadAdminPassword();
// Stores the setting for a new password (at most 15 characters) in conf/zorn.ini; "" on
// success, else why not.
std::string StoreAdminPassword(const std::string& szPassword);

// Runs the selected chip's Register Config dialog through `run`. With szProjectFile the option
// file is Km40ProjCfg.ini beside it (created from the template when missing), without it the
// template itself. Returns the dialog's end code (1 after OK, which has stored the record,
// refreshed project.ccfg and the flash switches and written a missing project header), -1 or -2
// when the option file cannot be created or the template is missing, 2 when the option file
// cannot be read, 0 when no chip is selected (no dialog opens).
int32_t RunRegisterConfig(ProjectState& project, uint32_t& dwOptFlags, const char* szProjectFile,
                          const ModalRunner& run);

// Runs the Flash Download Setup dialog on dwOptFlags; its end code.
int RunFlashDownloadSetup(uint32_t& dwOptFlags, const ModalRunner& run);

// Writes the C51 header that reserves the layout's SysTable into C51\INC\KMC4001 below the
// parent of the host folder, unless it exists. Failures are silent.
void WriteProjectHeader(const ChipLayout& layout);

} // namespace zorn::debugger
