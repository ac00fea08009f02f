#include "core/model/failure.h"

#include <execinfo.h>

#include <cstdlib>

namespace velmorin {

StackTrace StackTrace::current() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, n);
  if (!symbols) return {};
  QString text;
  for (int i = 1; i < n; ++i) {  // skip this function
    text += QString::fromLocal8Bit(symbols[i]);
    text += QLatin1Char('\n');
  }
  std::free(symbols);
  return StackTrace(text);
}

}  // namespace velmorin
