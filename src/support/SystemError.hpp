#pragma once
// Operating-system errors as the system itself words them. On POSIX an error is an errno value;
// on Windows it is a Windows error code (GetLastError), and the text comes from the system's
// message table rather than the C runtime's strerror.

#include <string>

// The error of the C runtime file call that just failed (fopen, fwrite, fclose, ...): errno on
// POSIX, the Windows error code behind it on Windows.
int LastFileError();

// The system's own text for an error from LastFileError() (or GetLastError() on Windows), without
// a trailing line end; "system error N" when the system has no text for it.
std::string SystemErrorText(int nError);
