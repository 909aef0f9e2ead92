/*
 * Walks a report dialog through its pages: 0 for the reasons, 1 for the details and 2 for the
 * closing text. The tests call the dialog's methods directly and read the outcome from its texts,
 * its widgets and the arguments of submitRequested, so no server is involved. Screenshots are real
 * files written to a temporary folder, because the dialog takes only paths it can read as images.
 * The limits come from a rules object that can be replaced while the dialog is open.
 */
#include "desktop/chat/dialogs/report_dialog.h"

#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/test_tmp.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

// Holds one dialog with default rules, a folder for its images and helpers that find widgets by
// object name.
class ReportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = std::make_unique<ReportDialog>(test::englishTexts(), ReportRules());
    // A folder of this run's own: cases that run at once in other processes write the same names.
    ASSERT_TRUE(scratch.isValid());
    dir = scratch.path();
  }
  // Sizes and colours differ from file to file. Names depend only on the prefix and the index, so
  // a second call with the same prefix overwrites the earlier files.
  QStringList images(int count, const QString& prefix = QStringLiteral("img")) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      const QString path = dir + QStringLiteral("/%1%2.png").arg(prefix).arg(i);
      QImage image(40 + i, 30, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 30 % 360, 200, 200));
      image.save(path);
      paths << path;
    }
    return paths;
  }
  QPushButton* button(const char* name) const { return dialog->findChild<QPushButton*>(QLatin1String(name)); }
  // The object name alone does not single out the button, so the label is compared too. Returns
  // null when no button matches.
  QPushButton* submitButton() const {
    for (auto* b : dialog->findChildren<QPushButton*>(QStringLiteral("primaryButton")))
      if (b->text() == QLatin1String("Submit")) return b;
    return nullptr;
  }
  // Grid cell of the add button, or (-1, -1) while it is out of the grid.
  std::pair<int, int> addButtonCell() const {
    // Starts from the button's parent, because the button keeps its parent even when the layout no
    // longer holds it.
    auto* grid = dialog->findChild<QPushButton*>(QStringLiteral("reportAddImage"))->parentWidget()->findChild<QGridLayout*>();
    const int index = grid->indexOf(button("reportAddImage"));
    if (index < 0) return {-1, -1};
    int row = 0, column = 0, rs = 0, cs = 0;
    grid->getItemPosition(index, &row, &column, &rs, &cs);
    return {row, column};
  }

  std::unique_ptr<ReportDialog> dialog;
  // Created with the fixture, before SetUp runs; the folder and its images are removed when the
  // fixture is destroyed.
  QTemporaryDir scratch{test::testTmpRoot() + QStringLiteral("/report-images-XXXXXX")};
  QString dir;
};

TEST_F(ReportDialogTest, ReasonsLeadToTheDetailsAndBackKeepsEverything) {
  EXPECT_EQ(dialog->reasonTexts().size(), 9);
  EXPECT_EQ(dialog->reasonTexts().last(), QStringLiteral("Other"));
  dialog->chooseReason(QStringLiteral("spam"));  // not offered
  EXPECT_EQ(dialog->currentPage(), 0);
  dialog->chooseReason(QStringLiteral("fraud"));
  EXPECT_EQ(dialog->currentPage(), 1);
  dialog->setDescription(QStringLiteral("they asked for money"));
  dialog->addImages(images(2));
  dialog->back();
  EXPECT_EQ(dialog->currentPage(), 0);
  // Going back clears nothing, so a different reason is submitted with the text and images entered
  // under the first one.
  dialog->chooseReason(QStringLiteral("other"));
  EXPECT_EQ(dialog->description(), QStringLiteral("they asked for money"));
  EXPECT_EQ(dialog->imagePaths().size(), 2);
  QSignalSpy submitted(dialog.get(), &ReportDialog::submitRequested);
  // The spaces are trimmed on the way out: the signal carries "padded".
  dialog->setDescription(QStringLiteral("  padded  "));
  dialog->submit();
  ASSERT_EQ(submitted.size(), 1);
  EXPECT_EQ(submitted[0][0].toString(), QStringLiteral("other"));
  EXPECT_EQ(submitted[0][1].toString(), QStringLiteral("padded"));
  EXPECT_EQ(submitted[0][2].toStringList().size(), 2);
}

TEST_F(ReportDialogTest, OtherNeedsADescription) {
  dialog->chooseReason(QStringLiteral("other"));
  QSignalSpy submitted(dialog.get(), &ReportDialog::submitRequested);
  // Blanks count as no description.
  dialog->setDescription(QStringLiteral("   "));
  dialog->submit();
  EXPECT_TRUE(submitted.isEmpty());
  EXPECT_EQ(dialog->errorText(), test::englishTexts().tr(QStringLiteral("report.desc_required")));
}

TEST_F(ReportDialogTest, DescriptionIsCutToTheLimitInCodePoints) {
  dialog->chooseReason(QStringLiteral("fraud"));
  dialog->setDescription(QString(600, QLatin1Char('a')));
  EXPECT_EQ(dialog->description().size(), 500);
  EXPECT_EQ(dialog->counterText(), QStringLiteral("500/500"));
  // One code point but two UTF-16 units: the 500 that are kept have a size() of 1000, so a limit
  // on size() would keep only 250.
  const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");
  dialog->setDescription(astral.repeated(501));
  EXPECT_EQ(dialog->description(), astral.repeated(500));
  EXPECT_EQ(dialog->counterText(), QStringLiteral("500/500"));
}

TEST_F(ReportDialogTest, ImagesAreUniqueReadableAndLimited) {
  dialog->chooseReason(QStringLiteral("fraud"));
  const QStringList twelve = images(12);
  // The name ends in .png but the content is text, so the file can be refused only by reading it.
  const QString notImage = dir + QStringLiteral("/notes.png");
  QFile file(notImage);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("plain text");
  file.close();
  dialog->addImages({twelve[0], twelve[0], notImage});
  EXPECT_EQ(dialog->imagePaths(), QStringList{twelve[0]});
  dialog->addImages(twelve.mid(1, 4));
  // With five columns, the button in sixth place moves to row 1, column 0.
  EXPECT_EQ(addButtonCell(), std::make_pair(1, 0));  // five thumbnails fill the first row
  // The first five are already there, the next four fill the limit of nine, and the last three are
  // left out with the limit as the message.
  dialog->addImages(twelve);
  EXPECT_EQ(dialog->imagePaths(), twelve.mid(0, 9));
  EXPECT_TRUE(button("reportAddImage")->isHidden());
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Screenshots (up to 9)"));
}

TEST_F(ReportDialogTest, LowerLimitsKeepTheImagesButRefuseTheSubmission) {
  dialog->chooseReason(QStringLiteral("fraud"));
  dialog->addImages(images(5));
  ReportRules rules;
  // Five images are attached when the limit drops to three. None is removed, but submitting fails
  // until the user has taken out two.
  rules.maxEvidence = 3;
  rules.reasons = {QStringLiteral("spam")};
  dialog->setRules(rules);
  EXPECT_EQ(dialog->imagePaths().size(), 5);
  EXPECT_TRUE(button("reportAddImage")->isHidden());
  QSignalSpy submitted(dialog.get(), &ReportDialog::submitRequested);
  dialog->submit();
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Invalid parameter"));
  // The list closes up after each removal, so index 0 is a different image the second time.
  dialog->removeImage(0);
  dialog->removeImage(0);
  dialog->submit();
  ASSERT_EQ(submitted.size(), 1);
  EXPECT_EQ(submitted[0][0].toString(), QStringLiteral("fraud"));  // the chosen reason stays
}

TEST_F(ReportDialogTest, BusyLocksEverythingUntilAnAnswer) {
  dialog->chooseReason(QStringLiteral("fraud"));
  dialog->addImages(images(2));
  dialog->showBusy(QStringLiteral("Uploading"));
  EXPECT_FALSE(submitButton()->isEnabled());
  EXPECT_FALSE(button("reportAddImage")->isEnabled());
  for (auto* remove : dialog->findChildren<QToolButton*>(QStringLiteral("reportThumbRemove"))) EXPECT_FALSE(remove->isEnabled());
  EXPECT_TRUE(dialog->findChild<QPlainTextEdit*>()->isReadOnly());
  QSignalSpy submitted(dialog.get(), &ReportDialog::submitRequested);
  // These calls bypass the disabled buttons, so the methods themselves must refuse while the
  // dialog is busy.
  dialog->submit();
  dialog->back();
  dialog->removeImage(0);
  EXPECT_TRUE(submitted.isEmpty());
  EXPECT_EQ(dialog->currentPage(), 1);
  EXPECT_EQ(dialog->imagePaths().size(), 2);
  // An error ends the busy state and makes the form usable again.
  dialog->showError(QStringLiteral("Failed"));
  EXPECT_TRUE(button("reportAddImage")->isEnabled());
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Failed"));
  dialog->showDone(QStringLiteral("Thanks"));
  EXPECT_EQ(dialog->currentPage(), 2);
  EXPECT_EQ(dialog->doneText(), QStringLiteral("Thanks"));
}

}  // namespace
}  // namespace pellumo::desktop
