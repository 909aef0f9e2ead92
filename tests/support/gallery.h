// Pictures of windows and widgets for people to look at: <build>/gallery/<name>_{light,dark}.png.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

namespace pellumo::desktop::test {

inline QString galleryDir() {
  const QString tmp = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
  const QString dir = QDir::cleanPath(tmp + QStringLiteral("/../gallery"));
  QDir().mkpath(dir);
  return dir;
}

// Shows the widget at the given size, lets it lay out and saves what it paints.
inline QImage saveGalleryPicture(QWidget* widget, const QString& name, bool dark, QSize size) {
  widget->resize(size);
  widget->show();
  QCoreApplication::processEvents();
  const QImage image = widget->grab().toImage();
  image.save(galleryDir() + u'/' + name + (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png")));
  return image;
}

}  // namespace pellumo::desktop::test
