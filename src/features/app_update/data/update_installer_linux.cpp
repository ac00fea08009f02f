#include "features/app_update/data/update_installer.h"

namespace velmorin {

const QStringList UpdateInstaller::kArguments = {QStringLiteral("--silent"),
                                                 QStringLiteral("--start")};

std::shared_ptr<UpdateInstaller> makeUpdateInstaller(QByteArray publicKey) {
  return makeSignedUpdateInstaller(std::move(publicKey), {}, true);
}

}  // namespace velmorin
