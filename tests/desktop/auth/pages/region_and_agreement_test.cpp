// The region button and the agreement box.
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/calling_region.h"
#include "desktop/auth/pages/region_button.h"
#include "tests/desktop/auth/pages/pages_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Checks two input widgets on their own, without a flow or a request to the peer. The region
// button is driven through setRegion() and its menu, and is read back through its region, text and
// change signal. The agreement box is placed in a real layout and clicked at chosen points,
// because its height and its clickable area are what matter.
class RegionAndAgreementTest : public PagesTest {};

TEST_F(RegionAndAgreementTest, RegionFallsBackToChinaAndEmitsOnlyOnChange) {
  RegionButton button(i18n);
  // The starting region is set before the spy is attached, so it is not counted as a change.
  button.setRegion(QStringLiteral("CN"));
  QSignalSpy changed(&button, &RegionButton::regionChanged);
  struct Case {
    QString code;
    QString region;
    QString dial;
  };
  // The order matters for the count below. "cn" is accepted in lower case and changes US to CN;
  // the empty code falls back to CN, which is already set.
  const QList<Case> cases{{QStringLiteral("US"), QStringLiteral("US"), QStringLiteral("1")},
                          {QStringLiteral("cn"), QStringLiteral("CN"), QStringLiteral("86")},
                          {QString(), QStringLiteral("CN"), QStringLiteral("86")},
                          {QStringLiteral("AE"), QStringLiteral("AE"), QStringLiteral("971")}};
  for (const Case& c : cases) {
    button.setRegion(c.code);
    EXPECT_EQ(button.region(), c.region);
    // Marks on both sides keep "+86 ▾" in this order in right-to-left windows.
    EXPECT_EQ(button.text(), QStringLiteral("\u200E+") + c.dial + QStringLiteral(" \u25BE\u200E"));
  }
  EXPECT_EQ(changed.size(), 3);  // US, CN, AE; the second CN is no change
  button.setText(QString());
  button.setRegion(QStringLiteral("AE"));
  EXPECT_EQ(changed.size(), 3);
  EXPECT_FALSE(button.text().isEmpty());  // the text is set on every call
}

TEST_F(RegionAndAgreementTest, RegionMenuListsEveryRegionWithItsDialCode) {
  RegionButton button(i18n);
  EXPECT_EQ(button.objectName(), QStringLiteral("regionButton"));
  EXPECT_EQ(button.width(), 76);
  ASSERT_NE(button.menu(), nullptr);
  const QList<QAction*> actions = button.menu()->actions();
  ASSERT_EQ(actions.size(), callingRegions().size());
  // CN comes first in the menu. The mark before the plus sign keeps "+86" together in
  // right-to-left text.
  EXPECT_EQ(actions.first()->text(), i18n.tr(QStringLiteral("region.CN")) + QStringLiteral("  \u200E+86"));
  QSignalSpy changed(&button, &RegionButton::regionChanged);
  for (QAction* action : actions) {
    // The dial code ends the text, so the match does not depend on the translated region name.
    if (action->text().endsWith(QStringLiteral("+81"))) action->trigger();
  }
  EXPECT_EQ(button.region(), QStringLiteral("JP"));
}

TEST_F(RegionAndAgreementTest, AgreementGrowsWithItsTextAndTogglesAnywhere) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  const QString text = QStringLiteral("I have read and agree to the \"Terms of Service\" and the \"Privacy Policy\" "
                                      "and everything else that a long sentence can hold in three lines");
  auto* box = new AgreementBox(text, 260, &host);
  layout->addWidget(box);
  host.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(box->width(), 260);
  EXPECT_EQ(box->accessibleName(), text);
  // The sentence is not the text of the check box itself, so the accessible name has to carry it
  // for screen readers.
  EXPECT_TRUE(box->text().isEmpty());
  const int line = box->fontMetrics().lineSpacing();
  EXPECT_GE(box->height(), 2 * line);

  // One click lands near the bottom right corner and the next at the top middle: the whole area
  // must toggle, not just the indicator.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() - 4));
  EXPECT_TRUE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, 2));
  EXPECT_FALSE(box->isChecked());

  // A bigger font asks for more room.
  const int before = box->height();
  box->setStyleSheet(QStringLiteral("font-size: 28px;"));
  QCoreApplication::processEvents();
  // The second round handles events that the first one posted, such as a new layout pass after the
  // style change.
  QCoreApplication::processEvents();
  EXPECT_GT(box->height(), before);
}

}  // namespace
}  // namespace pellumo::desktop::testing
