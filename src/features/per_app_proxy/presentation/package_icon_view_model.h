#pragma once

#include "core/state/presentation/view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickPaintedItem>

namespace velmorin {

/// The icon of one program row. It listens to the icon of `packageName` while the row exists;
/// the icon stays cached for a while after the row leaves the screen.
class PackageIconViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// Set once, when the row is made.
  Q_PROPERTY(QString packageName READ packageName WRITE setPackageName NOTIFY packageNameChanged)
  /// "loading", "error" or "data".
  Q_PROPERTY(QString status READ status NOTIFY iconChanged)
  Q_PROPERTY(QImage image READ image NOTIFY iconChanged)

 public:
  using ViewModel::ViewModel;

  QString packageName() const { return packageName_; }
  void setPackageName(const QString& name);
  QString status() const { return status_; }
  QImage image() const { return image_; }

 Q_SIGNALS:
  void packageNameChanged();
  void iconChanged();

 protected:
  void bind() override;

 private:
  QString packageName_;
  QString status_ = QStringLiteral("loading");
  QImage image_;
};

/// Draws a QImage scaled into the item (the program icons, which come as images rather than
/// files).
class PackageIconImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

 public:
  explicit PackageIconImage(QQuickItem* parent = nullptr);

  QImage image() const { return image_; }
  void setImage(const QImage& image);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void imageChanged();

 private:
  QImage image_;
};

}  // namespace velmorin
