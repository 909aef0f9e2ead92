// Picture files and resolvers for the avatar tests. AvatarImages is a process-wide object: every test
// starts from reset() and its own resolvers.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>

#include "desktop/directory/avatar_images.h"
#include "tests/desktop/directory/directory_test_support.h"

namespace pellumo::desktop::testing {

inline QString writeSolidPng(const QString& folder, const QString& name, const QColor& color, int w = 64, int h = 64) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  image.save(path, "PNG");
  return path;
}

// Colour of one device pixel of a pixmap.
inline QColor pixelAt(const QPixmap& pixmap, int x, int y) { return pixmap.toImage().pixelColor(x, y); }

// Colours within a small distance per channel (antialiasing and smooth scaling blur edges).
inline bool near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

inline std::string describe(const QColor& c) {
  return c.name(QColor::HexArgb).toStdString();
}

class AvatarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testApp();
    images = AvatarImages::instance();
    images->reset();
    images->setDark(false);
    folder = scratchDir(QStringLiteral("avatars"));
  }
  void TearDown() override { images->reset(); }

  // Owners map to file ids and file ids to paths through these tables; calls are counted.
  void install() {
    images->setResolvers(
        [this](const QString& owner) {
          ++fileIdCalls;
          return owners.value(owner);
        },
        [this](const QString& fileId) {
          ++pathCalls;
          pathAsked.append(fileId);
          return paths.value(fileId);
        });
  }

  AvatarImages* images = nullptr;
  QString folder;
  QHash<QString, QString> owners;
  QHash<QString, QString> paths;
  QStringList pathAsked;
  int fileIdCalls = 0;
  int pathCalls = 0;
};

}  // namespace pellumo::desktop::testing
