#include "core/platform/system_error_windows.h"

namespace velmorin {

QString systemErrorWords(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const QString words =
      length > 0 ? QString::fromWCharArray(text, int(length)).simplified() : QString();
  if (text) ::LocalFree(text);
  return words;
}

QString systemErrorText(DWORD code) {
  const QString number = QStringLiteral("error %1").arg(static_cast<qulonglong>(code));
  const QString words = systemErrorWords(code);
  return words.isEmpty() ? number : number + QStringLiteral(": ") + words;
}

}  // namespace velmorin
