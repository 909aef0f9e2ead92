/*
 * Drives the coin form through its own widgets: a test fills the fields, calls validate() or
 * submit(), and compares the message, the values handed back or the signal. One dialog class
 * serves recharge, withdrawal, transfer, pay password and red packet, and the CoinForm given to
 * the constructor decides which rules apply. An empty string from validate() means the input is
 * valid. Expected messages are mostly looked up by key in the translation tables, so a change of
 * wording does not break the tests. The later tests turn to what labels show and whether long
 * texts fit.
 */
#include "desktop/wallet/coin_form_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "desktop/ui/i18n.h"
#include "desktop/wallet/cash_orders_dialog.h"
#include "desktop/wallet/coin_records.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/lengthened_language.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop {
namespace {

using test::englishText;
using test::englishTexts;


// Zero is the answer for unusable text, so a typed "0" and a malformed "12a" look the same to the
// caller. Commas are ignored wherever they stand (",1,000," gives 1000), a leading zero is
// refused, and 15 digits pass where 16 do not.
TEST(ParseCoinAmountText, GroupCommasAndLimits) {
  EXPECT_EQ(parseCoinAmountText(QStringLiteral("1,000")), 1000);
  EXPECT_EQ(parseCoinAmountText(QStringLiteral(",1,000,")), 1000);
  EXPECT_EQ(parseCoinAmountText(QStringLiteral("999,999,999,999,999")), 999999999999999LL);
  for (const char* bad : {"0", "0100", "", "1234567890123456", "12a"})
    EXPECT_EQ(parseCoinAmountText(QLatin1String(bad)), 0) << bad;
}

// One row holds the text for each field and the key of the message validate() must return. A field
// the form has no use for stays "" and is written to its widget all the same, so the loop treats
// nearly every kind alike.
struct FormCase {
  CoinForm kind;
  const char* conv;
  const char* amount;
  const char* password;
  const char* confirm;
  const char* expectedKey;  // empty: valid
};

TEST(CoinFormDialog, RulesPerKind) {
  // Each failing row breaks one rule. 12345 confirmed by 12345 matches, so its length is what
  // fails; 123456 against 123457 has a good length and fails only on the mismatch.
  const FormCase cases[] = {
      {CoinForm::Recharge, "", "10", "", "", ""},
      {CoinForm::Recharge, "", "0", "", "", "coin.amount_invalid"},
      {CoinForm::Withdraw, "", "10", "12345", "", "coin.pay_password_invalid"},
      {CoinForm::Transfer, "s_1_2", "10", "123456", "", ""},
      {CoinForm::PayPassword, "", "", "123456", "123457", "coin.pay_password_mismatch"},
      {CoinForm::PayPassword, "", "", "12345", "12345", "coin.pay_password_invalid"},
      {CoinForm::RedPacket, "g_1", "3", "123456", "", "coin.amount_too_small"},
  };
  for (const FormCase& c : cases) {
    CoinFormDialog dialog(c.kind, englishTexts(), QLatin1String(c.conv));
    dialog.amountEdit()->setText(QLatin1String(c.amount));
    dialog.payPasswordEdit()->setText(QLatin1String(c.password));
    dialog.confirmEdit()->setText(QLatin1String(c.confirm));
    // Five packets out of an amount of 3 would leave less than 1 for each, hence
    // coin.amount_too_small in the last row.
    if (c.kind == CoinForm::RedPacket) dialog.countSpin()->setValue(5);
    CoinFormValues values;
    const QString expected = *c.expectedKey ? englishText(c.expectedKey) : QString();
    EXPECT_EQ(dialog.validate(values), expected) << int(c.kind) << " " << c.amount;
  }
}

TEST(CoinFormDialog, RedPacketsInGroupsAndOneToOneChats) {
  CoinFormDialog single(CoinForm::RedPacket, englishTexts(), QStringLiteral("s_1_2"));
  single.amountEdit()->setText(QStringLiteral("7"));
  single.payPasswordEdit()->setText(QStringLiteral("123456"));
  // A remark of blanks counts as none, so the default greeting is expected in its place.
  single.remarkEdit()->setText(QStringLiteral("   "));
  CoinFormValues values;
  EXPECT_TRUE(single.validate(values).isEmpty());
  EXPECT_EQ(values.packetType, QStringLiteral("normal"));
  EXPECT_EQ(values.count, 1);
  EXPECT_EQ(values.greeting, englishText("coin.greeting_default"));

  CoinFormDialog group(CoinForm::RedPacket, englishTexts(), QStringLiteral("g_9"));
  // A group form starts at two packets, before any member list is set.
  EXPECT_EQ(group.countSpin()->value(), 2);
  group.amountEdit()->setText(QStringLiteral("10"));
  group.payPasswordEdit()->setText(QStringLiteral("123456"));
  group.typeCombo()->setCurrentIndex(2);  // exclusive
  CoinFormValues exclusive;
  // No members have been set yet, so an exclusive packet has nobody to go to. Once the list holds
  // one member, that member is taken as the target without a choice being made.
  EXPECT_EQ(group.validate(exclusive), englishText("coin.exclusive_required"));
  group.setGroupMembers({{QStringLiteral("77"), QStringLiteral("Bo")}});
  CoinFormValues chosen;
  EXPECT_TRUE(group.validate(chosen).isEmpty());
  EXPECT_EQ(chosen.targetUserId, QStringLiteral("77"));
  // An empty list caps the count at 1 rather than 0.
  group.setGroupMembers({});
  EXPECT_EQ(group.countSpin()->maximum(), 1);
}

TEST(CoinFormDialog, MembersFilledAgainKeepTheOneChosen) {
  CoinFormDialog group(CoinForm::RedPacket, englishTexts(), QStringLiteral("g_9"));
  // Each name equals its id here, as when only the ids are known. The refill below changes both
  // the names and the rows.
  group.setGroupMembers({{QStringLiteral("77"), QStringLiteral("77")}, {QStringLiteral("78"), QStringLiteral("78")}});
  group.targetCombo()->setCurrentIndex(1);
  // Names arrive and a member is added before the chosen one.
  group.setGroupMembers({{QStringLiteral("76"), QStringLiteral("Cy")},
                         {QStringLiteral("77"), QStringLiteral("Bo")},
                         {QStringLiteral("78"), QStringLiteral("Di")}});
  // The choice is kept by user id and not by row: 78 sat at index 1 before the refill and sits at
  // index 2 after it. Keeping the row would have moved the red packet to 77.
  EXPECT_EQ(group.targetCombo()->currentData().toString(), QStringLiteral("78"));
  EXPECT_EQ(group.targetCombo()->currentText(), QStringLiteral("Di"));
  // The chosen member left the group: the first one is offered.
  group.setGroupMembers({{QStringLiteral("76"), QStringLiteral("Cy")}});
  EXPECT_EQ(group.targetCombo()->currentData().toString(), QStringLiteral("76"));
}

TEST(CoinFormDialog, BusyFormEmitsOnceAndFailClearsThePassword) {
  CoinFormDialog dialog(CoinForm::Withdraw, englishTexts(), QString());
  QSignalSpy submitted(&dialog, &CoinFormDialog::submitted);
  dialog.amountEdit()->setText(QStringLiteral("5"));
  dialog.payPasswordEdit()->setText(QStringLiteral("123456"));
  // submit() returns true when it has sent the form and false while that is still unanswered, so a
  // double click gives one submitted signal and not two payments.
  EXPECT_TRUE(dialog.submit());
  EXPECT_FALSE(dialog.submit());
  EXPECT_EQ(submitted.size(), 1);
  EXPECT_TRUE(dialog.primaryButton()->isHidden() || !dialog.primaryButton()->isEnabled());
  dialog.show();
  // Ends the busy state: the message appears and the button works again. With true as second
  // argument the password field is expected to be empty and focused, ready for another try.
  dialog.fail(QStringLiteral("wrong"), true);
  EXPECT_TRUE(dialog.payPasswordEdit()->text().isEmpty());
  EXPECT_EQ(dialog.focusWidget(), dialog.payPasswordEdit());
  EXPECT_EQ(dialog.shownError(), QStringLiteral("wrong"));
  EXPECT_TRUE(dialog.primaryButton()->isEnabled());
}

// The chosen proof and an order's note follow their label with the interface language's colon: the
// full-width one in Chinese and Japanese only.
TEST(CoinFormDialog, ProofAndOrderNoteTakeTheInterfaceLanguagesColon) {
  for (const char* language : {"en", "zh-CN", "ja"}) {
    I18n texts;
    ASSERT_TRUE(texts.load(QString::fromLatin1(language), QStringLiteral(":/i18n")));
    // The full-width colon U+FF1A brings its own spacing, so no blank follows it; the English one
    // needs the blank.
    const QString colon = texts.language == QLatin1String("en") ? QStringLiteral(": ") : QStringLiteral("\uFF1A");
    CoinFormDialog recharge(CoinForm::Recharge, texts, QString());
    recharge.setCashProofPicker([] { return QStringLiteral("/tmp/a/proof.heic"); });
    recharge.pickCashProof();
    EXPECT_EQ(recharge.cashProofButton()->text(), texts.tr(QStringLiteral("wallet.cash_proof")) + colon + QStringLiteral("proof.heic")) << language;
    CashOrder order;
    order.kind = QStringLiteral("withdraw");
    order.amount = 1;
    order.note = QStringLiteral("n");
    // The note is the last of the order's lines, so constLast() finds it however many lines come
    // before.
    EXPECT_EQ(cashOrderLines(order, texts).constLast(), texts.tr(QStringLiteral("contacts.remark")) + colon + QStringLiteral("n")) << language;
  }
}

TEST(CoinFormDialog, ProofPickerAndTargetName) {
  CoinFormDialog recharge(CoinForm::Recharge, englishTexts(), QString());
  // The proof button stays hidden until a picker is set, since without one it could do nothing.
  EXPECT_TRUE(recharge.cashProofButton()->isHidden());
  QString next = QStringLiteral("/tmp/a/proof.heic");
  // The picker reads next by reference, so each pickCashProof() gets whatever the test last put
  // there; an empty path stands for a cancelled dialog.
  recharge.setCashProofPicker([&next] { return next; });
  EXPECT_FALSE(recharge.cashProofButton()->isHidden());
  recharge.pickCashProof();
  recharge.proofFileId = QStringLiteral("f1");
  next.clear();
  recharge.pickCashProof();  // cancelled: nothing changes
  EXPECT_EQ(recharge.proofFileId, QStringLiteral("f1"));
  EXPECT_EQ(recharge.cashProofButton()->text(), englishText("wallet.cash_proof") + QStringLiteral(": proof.heic"));
  // A file's "&" shows as written, not as a mnemonic.
  next = QStringLiteral("/tmp/a/R&D.png");
  recharge.pickCashProof();
  // Qt takes a single "&" in a button's text as the mark of a shortcut letter and draws "&&" as
  // one "&". text() returns the doubled form.
  EXPECT_EQ(recharge.cashProofButton()->text(), englishText("wallet.cash_proof") + QStringLiteral(": R&&D.png"));

  CoinFormDialog transfer(CoinForm::Transfer, englishTexts(), QStringLiteral("s_1_2"));
  transfer.setTargetName(QStringLiteral("<b>Bo</b>"));
  // The tags of the name are expected unchanged in the header text, neither stripped nor escaped.
  EXPECT_EQ(transfer.headerText(), englishTexts().tr(QStringLiteral("coin.transfer_to"), {{QStringLiteral("name"), QStringLiteral("<b>Bo</b>")}}));
  EXPECT_EQ(transfer.windowTitle(), englishText("coin.transfer_title"));
}

// A transfer to a name at its 32 characters, in words and in one, in languages 40 % longer: the
// header takes a second line rather than running past the dialog, and nothing else is squeezed.
TEST(CoinFormDialog, ATransferToALongNameFitsInALongerLanguage) {
  test::GalleryTheme theme;
  theme.apply(false);
  for (const test::LengthenedScript script : {test::LengthenedScript::Latin, test::LengthenedScript::Arabic}) {
    const bool arabic = script == test::LengthenedScript::Arabic;
    QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    I18n texts;
    ASSERT_TRUE(texts.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    // Both tables are lengthened, so a text is measured at its longer size whichever of the two it
    // comes from. The language code is replaced only after load(), which sets it.
    texts.languageTable = test::lengthenedTable(texts.languageTable, script);
    texts.languagePending = test::lengthenedTable(texts.languagePending, script);
    texts.language = QLatin1String(arabic ? test::kLengthenedArabicCode : test::kLengthenedLatinCode);
    // Both names have 32 characters. The first has no blank or hyphen to wrap at, the second has
    // both. The "ü" takes two bytes, hence fromUtf8().
    for (const char* name : {"CleopatraMarchettiLüdenscheidt_2", "Cleopatra Marchetti-Lüdenscheidt"}) {
      CoinFormDialog dialog(CoinForm::Transfer, texts, QStringLiteral("s_1_2"));
      dialog.setHasPayPassword(true);
      dialog.setTargetName(QString::fromUtf8(name));
      dialog.show();
      // Lets the pending layout work finish, so that the texts are measured in their final places.
      QApplication::processEvents();
      EXPECT_EQ(test::unfitTexts(dialog).join(u'\n').toStdString(), "") << texts.language.toStdString() << " " << name;
    }
  }
  // Direction and theme are application-wide and this test has no fixture to restore them for the
  // tests that follow.
  QApplication::setLayoutDirection(Qt::LeftToRight);
  test::GalleryTheme::restore();
}

}  // namespace
}  // namespace pellumo::desktop
