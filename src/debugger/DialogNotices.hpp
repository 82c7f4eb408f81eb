#pragma once
// What the driver says where a setup dialog belongs that this version does not have yet.

namespace zorn::debugger {

inline constexpr const char* kNoChipDialogText =
    "No chip option dialog is available in this driver version yet.";
inline constexpr const char* kNoChipDialogCaption = "Target Settings";
inline constexpr const char* kNoFlashSetupText =
    "The Flash Download Setup dialog is not available in this driver version yet.";
inline constexpr const char* kNoFlashSetupCaption = "Flash Download Setup";

} // namespace zorn::debugger
