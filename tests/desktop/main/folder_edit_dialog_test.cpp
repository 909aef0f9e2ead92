// The folder editor offscreen: defaults, validation, the result, and gallery pictures.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "desktop/main/folder_edit_dialog.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Drives the folder editor without a person at the screen: tests build a FolderEditDialog from a
// ConvFolder, change its widgets, and read back the rules, the name, the error line or the
// dialog's signals. Check boxes are found by their translated label, so a test names the same text
// key as the dialog, and a key that finds no box records a failure and yields null. The second
// fixture shows the dialog in the light and the dark theme and saves pictures of it.
QCheckBox* check(QDialog& dialog, const char* key) {
  const QString text = english().tr(QLatin1String(key));
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
    if (box->text() == text) return box;
  }
  ADD_FAILURE() << "no check " << key;
  return nullptr;
}

// Found by object name, so the name set in the dialog is part of what the tests rely on; findChild
// gives null when no label carries it.
QLabel* errorLine(QDialog& dialog) { return dialog.findChild<QLabel*>(QStringLiteral("errorText")); }

QLabel* hintLine(QDialog& dialog) { return dialog.findChild<QLabel*>(QStringLiteral("contactSub")); }

// Widgets can't be constructed before the application object exists, so it is made ahead of each
// test body.
class FolderEditDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

// A default ConvFolder includes no chat type, so the ticks for single and group chats and for
// leaving out archived ones are the dialog's own starting values for a new folder.
TEST_F(FolderEditDialogTest, CreateModeDefaults) {
  ConvFolder fresh;
  FolderEditDialog dialog(fresh, english());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create Folder"));
  EXPECT_GE(dialog.minimumWidth(), 340);
  EXPECT_TRUE(check(dialog, "folder.type_single")->isChecked());
  EXPECT_TRUE(check(dialog, "folder.type_group")->isChecked());
  EXPECT_FALSE(check(dialog, "folder.type_channel")->isChecked());
  EXPECT_TRUE(check(dialog, "folder.exclude_archived")->isChecked());
  EXPECT_FALSE(check(dialog, "folder.exclude_muted")->isChecked());
  EXPECT_FALSE(check(dialog, "folder.exclude_read")->isChecked());
  EXPECT_TRUE(dialog.folderName().isEmpty());
  EXPECT_EQ(hintLine(dialog)->text(),
            english().tr(QStringLiteral("folder.chats_hint"), {{QStringLiteral("count"), QStringLiteral("0")}}));
  // isHidden and not isVisible, because this dialog is never shown: isVisible would be false for
  // the label whether or not the dialog had hidden it.
  EXPECT_TRUE(errorLine(dialog)->isHidden());
  EXPECT_EQ(dialog.folder().include_types, (QStringList{"single", "group"}));
}

// One listed conversation is enough to make a folder valid, so all three type boxes may be off.
TEST_F(FolderEditDialogTest, CreatedWithAChatIsValidWithoutTypes) {
  ConvFolder withChat;
  withChat.rules.include_conv_ids = {QStringLiteral("s_1")};
  FolderEditDialog dialog(withChat, english());
  EXPECT_TRUE(hintLine(dialog)->text().contains(QLatin1Char('1')));
  // With no object name given, findChild returns a line edit by type alone, so the tests count on
  // the name field being the one it finds.
  dialog.findChild<QLineEdit*>()->setText(QStringLiteral("Close"));
  for (const char* key : {"folder.type_single", "folder.type_group", "folder.type_channel"}) check(dialog, key)->setChecked(false);
  // A spy records from its construction on, so it must exist before tryAccept emits the signal.
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  EXPECT_TRUE(dialog.tryAccept());
  EXPECT_EQ(accepted.size(), 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The three id lists have no check boxes here, so the dialog must carry them from the folder it
// was given into the result; losing them would empty the folder's hand-picked chats on saving.
TEST_F(FolderEditDialogTest, EditModeShowsTheFolderAndPassesListsThrough) {
  ConvFolder folder;
  folder.id = QStringLiteral("9");
  folder.name = QStringLiteral("News");
  folder.rules.include_types = {QStringLiteral("channel")};
  folder.rules.exclude_read = true;
  folder.rules.include_conv_ids = {QStringLiteral("s_1"), QStringLiteral("s_2")};
  folder.rules.exclude_conv_ids = {QStringLiteral("c_3")};
  folder.rules.pinned_conv_ids = {QStringLiteral("s_2")};
  FolderEditDialog dialog(folder, english());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Folder"));
  EXPECT_EQ(dialog.folderName(), QStringLiteral("News"));
  EXPECT_FALSE(check(dialog, "folder.type_single")->isChecked());
  EXPECT_FALSE(check(dialog, "folder.type_group")->isChecked());
  EXPECT_TRUE(check(dialog, "folder.type_channel")->isChecked());
  EXPECT_TRUE(check(dialog, "folder.exclude_read")->isChecked());
  // Ticked by default for a new folder, but an existing folder shows its stored value.
  EXPECT_FALSE(check(dialog, "folder.exclude_archived")->isChecked());

  check(dialog, "folder.type_group")->setChecked(true);
  check(dialog, "folder.exclude_muted")->setChecked(true);
  const FolderRules result = dialog.folder();
  // The order is fixed and doesn't follow the clicks: channel was on from the start and group was
  // ticked later, yet group comes first.
  EXPECT_EQ(result.include_types, (QStringList{"group", "channel"}));
  EXPECT_TRUE(result.exclude_muted);
  EXPECT_EQ(result.include_conv_ids, folder.rules.include_conv_ids);
  EXPECT_EQ(result.exclude_conv_ids, folder.rules.exclude_conv_ids);
  EXPECT_EQ(result.pinned_conv_ids, folder.rules.pinned_conv_ids);
}

TEST_F(FolderEditDialogTest, InvalidInputKeepsTheDialogOpenWithTheReason) {
  FolderEditDialog dialog(ConvFolder{}, english());
  // Shown for real, since the check that a refused input leaves the dialog open reads isVisible.
  dialog.show();
  auto* name = dialog.findChild<QLineEdit*>();
  // Three spaces trim down to an empty name, which is below the minimum of one character.
  name->setText(QStringLiteral("   "));
  EXPECT_FALSE(dialog.tryAccept());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(errorLine(dialog)->isHidden());
  EXPECT_EQ(errorLine(dialog)->text(), QStringLiteral("Folder name must be 1–20 characters"));

  name->setText(QStringLiteral("Team"));
  // The name is valid now, so the next rule is reached, and its message must replace the earlier
  // one in the same label.
  for (const char* key : {"folder.type_single", "folder.type_group"}) check(dialog, key)->setChecked(false);
  EXPECT_FALSE(dialog.tryAccept());
  EXPECT_EQ(errorLine(dialog)->text(), QStringLiteral("Must include at least one chat type or one chat"));

  // Enter in the name field presses OK.
  check(dialog, "folder.type_group")->setChecked(true);
  // Length is counted in characters after trimming. Each emoji takes two UTF-16 units, so the
  // field holds 43 units, yet the name counts as 20 and passes.
  name->setText(QStringLiteral("  ") + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(20) + QStringLiteral(" "));
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  name->setFocus();
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(accepted.size(), 1);
  // The name is handed out trimmed, without the spaces typed around it.
  EXPECT_EQ(dialog.folderName(), QString::fromUtf8("\xF0\x9F\x98\x80").repeated(20));
}

TEST_F(FolderEditDialogTest, CancelRejects) {
  FolderEditDialog dialog(ConvFolder{}, english());
  dialog.show();
  QSignalSpy rejected(&dialog, &QDialog::rejected);
  // If no button carried the cancel label, nothing would be clicked and the count of rejected
  // signals would fail the test.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == english().tr(QStringLiteral("common.cancel"))) button->click();
  }
  EXPECT_EQ(rejected.size(), 1);
}

// The parameter picks the theme: true is dark, false is light.
class FolderEditGalleryTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::qtApp();
    setThemeOverrides({}, {});
    // The preference is stored before the controller is made and applied, and the dialogs are
    // built later in the test bodies, so they are created with the theme already in place.
    saveThemePreference(GetParam() ? ThemePreference::Dark : ThemePreference::Light);
    controller = std::make_unique<ThemeController>();
    controller->apply();
  }
  // The style sheet belongs to the application and the preference to the stored settings; both
  // outlast the fixture and would leak into later tests if left set.
  void TearDown() override {
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }

  void save(QDialog& dialog, const QString& name) {
    // cleanPath resolves the ".." in the text of the path, so the gallery lies next to the
    // temporary folder: /a/tmp gives /a/gallery.
    const QString dir = QDir::cleanPath(qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath()) + QStringLiteral("/../gallery"));
    QDir().mkpath(dir);
    dialog.show();
    dialog.adjustSize();
    // Lets pending layout and paint events run after the resize, so that the grab shows the
    // settled dialog.
    QCoreApplication::processEvents();
    const QString path = dir + u'/' + name + (GetParam() ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
    EXPECT_TRUE(dialog.grab().toImage().save(path)) << path.toStdString();
  }

  std::unique_ptr<ThemeController> controller;
};

TEST_P(FolderEditGalleryTest, CreateWithError) {
  FolderEditDialog dialog(ConvFolder{}, english());
  // 25 characters are over the limit of 20, so tryAccept fails and the picture includes the error
  // line.
  dialog.findChild<QLineEdit*>()->setText(QString(25, u'x'));
  (void)dialog.tryAccept();
  save(dialog, QStringLiteral("folder_edit_dialog_create"));
}

TEST_P(FolderEditGalleryTest, EditFolder) {
  ConvFolder folder;
  folder.id = QStringLiteral("3");
  folder.name = QStringLiteral("R&D 研发");
  folder.rules.include_types = {QStringLiteral("group"), QStringLiteral("channel")};
  folder.rules.include_conv_ids = {QStringLiteral("s_1"), QStringLiteral("s_2"), QStringLiteral("s_3")};
  folder.rules.exclude_muted = true;
  FolderEditDialog dialog(folder, english());
  save(dialog, QStringLiteral("folder_edit_dialog_edit"));
}

// Bool() runs both gallery tests once per theme, which makes four pictures; the lambda turns the
// parameter into a readable part of the test name.
INSTANTIATE_TEST_SUITE_P(Themes, FolderEditGalleryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::testing
