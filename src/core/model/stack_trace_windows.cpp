#include "core/model/failure.h"

#include <windows.h>

namespace velmorin {

// The frames' addresses with their module's name and offset: the executable carries no symbol
// table of its own to name them by.
StackTrace StackTrace::current() {
  void* frames[64];
  const USHORT n = ::CaptureStackBackTrace(1, 64, frames, nullptr);  // skips this function
  QString text;
  for (USHORT i = 0; i < n; ++i) {
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH] = {};
    if (::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(frames[i]), &module) &&
        ::GetModuleFileNameW(module, name, MAX_PATH) > 0) {
      const QString file = QString::fromWCharArray(name);
      text += file.mid(file.lastIndexOf(u'\\') + 1) + QStringLiteral("+0x") +
              QString::number(
                  reinterpret_cast<quintptr>(frames[i]) - reinterpret_cast<quintptr>(module), 16);
    } else {
      text += QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(frames[i]), 16);
    }
    text += QLatin1Char('\n');
  }
  return StackTrace(text);
}

}  // namespace velmorin
