#include "features/per_app_proxy/presentation/package_icon_view_model.h"

#include "features/per_app_proxy/notifier/per_app_proxy_providers.h"
#include "features/per_app_proxy/presentation/per_app_async_status.h"

#include <QPainter>

namespace velmorin {

void PackageIconViewModel::setPackageName(const QString& name) {
  if (packageName_ == name) return;
  if (isBound()) {
    qWarning("PackageIconViewModel: the package name is fixed once bound");
    return;
  }
  packageName_ = name;
  Q_EMIT packageNameChanged();
}

void PackageIconViewModel::bind() {
  if (packageName_.isEmpty()) return;
  watch(packageIconProvider(packageName_), [this](const AsyncValue<QImage>& icon) {
    const QString status = asyncStatusOf(icon);
    const QImage image = status == QLatin1String("data") ? *icon.valueOrNull() : QImage();
    if (status == status_ && image == image_) return;
    status_ = status;
    image_ = image;
    Q_EMIT iconChanged();
  });
}

PackageIconImage::PackageIconImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void PackageIconImage::setImage(const QImage& image) {
  if (image_ == image) return;
  image_ = image;
  Q_EMIT imageChanged();
  update();
}

void PackageIconImage::paint(QPainter* painter) {
  if (image_.isNull()) return;
  const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
  const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                      fitted.width(), fitted.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, image_);
}

}  // namespace velmorin
