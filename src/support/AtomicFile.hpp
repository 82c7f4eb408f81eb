#pragma once
// Writing a whole file so that readers see either the old contents or the new, never a part:
// the bytes go to a temporary file beside the target, which is then renamed over it.

#include <cstddef>

// Returns true on success. On failure the target is unchanged, no temporary file is left, and
// *pnError (when given) receives the system error (see SystemError.hpp). A target that exists but
// cannot be opened for writing fails like a plain write would, even where the folder would allow a
// rename. A link is followed, so the file it names is replaced and the link stays; a target that
// is not a plain file (a device, a pipe) is written in place, since it cannot be replaced.
// On POSIX systems the replacement keeps the old file's mode and owner; a file with other names
// (hard links), or one whose owner this process cannot give a new file, is rewritten in place
// instead, its old contents kept as "<name>.bak" and put back when the rewrite fails.
// On Windows, where a file that another process holds open cannot be renamed over, the rename is
// retried briefly; a file that stays held is rewritten in place, its old contents kept as
// "<name>.bak" and put back when the rewrite fails.
bool WriteFileReplacing(const char* szPath, const void* pData, size_t nSize, int* pnError);
