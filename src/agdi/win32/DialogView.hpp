#pragma once
// The Win32 view of the option dialogs: shows a dialog model in its dialog resource (see
// OptionDialogs.rc) modally, mirrors the model's control states into the window after every
// action, and hands clicks, typed text, focus changes and key presses to the model.

#include "DialogModel.hpp"

namespace zorn::agdi {

// Shows the model's dialog owned by the dialog shown last (or hwndOwner when none is open) and
// returns its end code.
int RunDialogModal(DialogModel& model, void* hwndOwner);

} // namespace zorn::agdi
