#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velmorin {

/// One page RouterView.qml shows: its key in the router, its QML file, its route's name, how it
/// shows ("plain", "standard", "fullScreenDialog", "sheet") and the properties it is made with.
struct RouterPage {
  Q_GADGET
  QML_VALUE_TYPE(routerPage)
  Q_PROPERTY(int key MEMBER key)
  Q_PROPERTY(QString url MEMBER url)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString kind MEMBER kind)
  Q_PROPERTY(QVariantMap properties MEMBER properties)

 public:
  int key = -1;
  QString url;
  QString name;
  QString kind;
  QVariantMap properties;
};

}  // namespace velmorin
