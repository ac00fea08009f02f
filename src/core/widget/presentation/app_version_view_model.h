#pragma once

#include "core/state/presentation/view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QString>

namespace velmorin {

/// The version text of the application information for the version chip; empty while the
/// information is not loaded.
class AppVersionViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString version READ version NOTIFY versionChanged)

 public:
  using ViewModel::ViewModel;
  QString version() const { return version_; }

 Q_SIGNALS:
  void versionChanged();

 protected:
  void bind() override;

 private:
  QString version_;
};

}  // namespace velmorin
