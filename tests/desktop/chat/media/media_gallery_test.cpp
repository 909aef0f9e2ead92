// Pictures of the question shown for a file that is not opened, light and dark.
#include <QMessageBox>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/chat/media/file_opener.h"
#include "desktop/ui/theme_controller.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop {
namespace {

// Runs each picture once per theme; the parameter is true for dark.
class ChatMediaGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::englishTexts();
    dark = GetParam();
    // Stored before the controller is built, so the preference is in place when apply() runs.
    saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
    controller = std::make_unique<ThemeController>();
    controller->apply();
  }
  // The style sheet and the setting outlive the fixture, so both are cleared to keep the theme out
  // of later tests.
  void TearDown() override {
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }
  bool dark = false;
  std::unique_ptr<ThemeController> controller;
};

TEST_P(ChatMediaGallery, RefusedFileQuestion) {
  // Tags in the name let the picture show whether they appear literally.
  std::unique_ptr<QMessageBox> box(
      FileOpener::makeRefusalBox(test::englishTexts(), QStringLiteral("<b>holiday photos</b>.desktop"), nullptr));
  // Sets a minimum width only: a hint of 300x150 becomes 420x150.
  const QImage image =
      test::saveGalleryPicture(box.get(), QStringLiteral("file_open_refused"), dark, box->sizeHint().expandedTo(QSize(420, 0)));
  EXPECT_FALSE(image.isNull());
}

INSTANTIATE_TEST_SUITE_P(Themes, ChatMediaGallery, ::testing::Values(false, true));

}  // namespace
}  // namespace pellumo::desktop
