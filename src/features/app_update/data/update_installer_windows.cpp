#include "build_settings.h"
#include "core/platform/system_error_windows.h"
#include "features/app_update/data/authenticode.h"
#include "features/app_update/data/update_installer.h"

#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include <string>

namespace velmorin {

namespace {

/// The system's judgement of the file's code signature: present, matching the file and chained
/// to a root this user trusts. Revocation is not asked (a development authority has no list).
void verifyWithSystem(const QString& path) {
  const std::wstring file = path.toStdWString();
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (status != ERROR_SUCCESS) {
    const QString words = systemErrorWords(static_cast<DWORD>(status));
    throw InstallerVerificationError(
        QStringLiteral("the installer's code signature is not valid (0x%1)%2: %3")
            .arg(quint32(status), 8, 16, QLatin1Char('0'))
            .arg(words.isEmpty() ? QString() : QStringLiteral(" ") + words, path)
            .toStdString());
  }
}

/// Both the system's check and the pinned publisher: the system may trust many signers, the
/// client only its own.
void verifyCodeSignature(const QString& path) {
  verifyWithSystem(path);
  try {
    verifyPinnedPublisher(path, QString::fromUtf8(settings::kUpdatePublisherSha256));
  } catch (const AuthenticodeError& error) {
    throw InstallerVerificationError(std::string("the installer's code signature is refused: ") +
                                     error.what());
  }
}

}  // namespace

const QStringList UpdateInstaller::kArguments = {QStringLiteral("/SILENT"),
                                                 QStringLiteral("/START")};

std::shared_ptr<UpdateInstaller> makeUpdateInstaller(QByteArray publicKey) {
  return makeSignedUpdateInstaller(std::move(publicKey), verifyCodeSignature, false);
}

}  // namespace velmorin
