#pragma once

// Windows builds only.

#include <QString>

#include <windows.h>

namespace velmorin {

/// A Windows error code as the system words it: "error 5: Access is denied." (the number alone
/// when the system has no text for it).
QString systemErrorText(DWORD code);
/// Only the system's words for `code` (an error code or HRESULT); empty when it has none.
QString systemErrorWords(DWORD code);

}  // namespace velmorin
