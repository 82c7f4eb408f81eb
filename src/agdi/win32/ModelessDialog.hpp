#pragma once
// The "Modeless Dialog" of the extension menu (resource 5001), a Win32 dialog.

#include "DriverContext.hpp"

namespace zorn::agdi {

constexpr int kModelessDialogId = 5001;

// Creates the dialog for the record and stores its window handle there.
void OpenModelessDialog(debugger::DriverContext& context, ModelessDialogRecord& record);

} // namespace zorn::agdi
