#include "features/shortcut/data/link_channel.h"

#include <QLocalSocket>

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <optional>
#include <vector>

namespace velmorin {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The user of `process`'s token (its TOKEN_USER record), or nothing.
std::optional<std::vector<BYTE>> tokenUser(HANDLE process) {
  HANDLE opened = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &opened)) return std::nullopt;
  const Handle token(opened);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> record(size);
  if (!::GetTokenInformation(token.get(), TokenUser, record.data(), size, &size))
    return std::nullopt;
  return record;
}

PSID sidOf(std::vector<BYTE>& record) {
  return reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid;
}

}  // namespace

QString userLinkChannelName() {
  QString name = QStringLiteral("velmorinvpn-links");
  auto user = tokenUser(::GetCurrentProcess());
  wchar_t* text = nullptr;
  if (user && ::ConvertSidToStringSidW(sidOf(*user), &text)) {
    name += QLatin1Char('-') + QString::fromWCharArray(text);
    ::LocalFree(text);
  }
  return name;
}

bool listenerIsCurrentUser(QLocalSocket& socket) {
  ULONG serverId = 0;
  const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
  if (!::GetNamedPipeServerProcessId(pipe, &serverId)) return false;
  const Handle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId));
  if (!server) return false;
  auto theirs = tokenUser(server.get());
  auto ours = tokenUser(::GetCurrentProcess());
  return theirs && ours && ::EqualSid(sidOf(*theirs), sidOf(*ours));
}

// Windows lets only the process the user last started take the foreground: it hands that right
// on, so the running client's window comes forward instead of only flashing.
void lendForeground() { ::AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace velmorin
