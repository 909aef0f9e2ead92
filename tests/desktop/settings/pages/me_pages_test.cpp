// The Me tab's side column and detail pages against the local peer: rows and actions, the card's
// two widths, the toast, section refreshes, the profile refresh, privacy changes, edits and the
// two-click device sign-out.
#include <QComboBox>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "desktop/security/pages/security_page.h"

#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/action_row_list.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/notify_preferences.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/settings/pages/settings_pages_test_support.h"
#include "desktop/wallet/wallet.h"
#include "tests/support/lengthened_language.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::delayed;
using pellumo::testing::dropped;
using MeSideTest = SettingsPagesTest;
using MeDetailTest = SettingsPagesTest;

TEST_F(MeSideTest, RowsCarryTheirSectionsAndActionsFireOnce) {
  loadProfile();
  MeSide side(profile.get(), i18n());
  QListWidget* menu = side.menu();
  EXPECT_EQ(menu->currentRow(), -1);
  EXPECT_EQ(side.cardTexts(), (QStringList{QStringLiteral("Ann Lee"),
                                            i18n().tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), QStringLiteral("ann_lee")}})}));
  EXPECT_TRUE(side.isVipBadgeShown());

  QSignalSpy sections(&side, &MeSide::sectionSelected);
  QSignalSpy logouts(&side, &MeSide::logoutRequested);
  QSignalSpy switches(&side, &MeSide::switchAccountRequested);
  QSignalSpy moments(&side, &MeSide::momentsRequested);

  for (int section : {4, -1, 42}) side.selectSection(section);
  EXPECT_EQ(sections.size(), 0);
  EXPECT_EQ(logouts.size(), 0);
  side.selectSection(7);
  ASSERT_EQ(sections.size(), 1);
  EXPECT_EQ(sections.at(0).at(0).toInt(), 7);
  EXPECT_EQ(menu->item(menu->currentRow())->text(), tr("me.favorites"));

  // Actions leave no row selected, so the same row works again.
  const int switchRow = side.rowOfSection(-2);
  menu->setCurrentRow(switchRow);
  menu->setCurrentRow(switchRow);
  EXPECT_EQ(switches.size(), 2);
  EXPECT_EQ(menu->currentRow(), -1);
  menu->setCurrentRow(side.rowOfSection(-4));
  EXPECT_EQ(moments.size(), 1);

  // Log out stays selected: a second choice while selected emits nothing.
  const int logoutRow = side.rowOfSection(-1);
  menu->setCurrentRow(logoutRow);
  menu->setCurrentRow(logoutRow);
  EXPECT_EQ(logouts.size(), 1);
  EXPECT_EQ(menu->currentRow(), logoutRow);

  // Separators carry no section and cannot be chosen.
  int separators = 0;
  for (int row = 0; row < menu->count(); ++row)
    if (menu->item(row)->flags() == Qt::NoItemFlags) ++separators;
  EXPECT_EQ(separators, 4);
  EXPECT_EQ(side.rowOfSection(MeSide::kSeparatorSection), -1);
}

TEST_F(MeSideTest, EmptyProfileShowsUnnamedAndNotSet) {
  MeSide side(profile.get(), i18n());
  EXPECT_EQ(side.cardTexts().at(0), tr("contacts.unnamed"));
  EXPECT_EQ(side.cardTexts().at(1),
            i18n().tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), tr("me.username_unset")}}));
  EXPECT_FALSE(side.isVipBadgeShown());
}

TEST_F(MeSideTest, CardStacksBelow220Pixels) {
  loadProfile();
  MeSide side(profile.get(), i18n());
  side.resize(219, 500);
  side.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(side.avatar()->width(), 48);
  EXPECT_TRUE(side.qrButton()->isHidden());
  side.resize(220, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(side.avatar()->width(), 56);
  EXPECT_FALSE(side.qrButton()->isHidden());
}

// Where the column is narrow, the ID line wraps and shows the ID whole, its text as written: a
// screen reader reads the line, not break marks put into it.
TEST_F(MeSideTest, NarrowColumnWrapsTheIdLineAsWritten) {
  loadProfile(kPrivacyJson, R"({"id":10001,"nickname":"Ann Lee","username":"ann_lee_of_the_analytical_engine"})");
  MeSide side(profile.get(), i18n());
  side.resize(200, 500);
  side.show();
  QCoreApplication::processEvents();
  const QString line = side.cardTexts().at(1);
  ASSERT_TRUE(line.contains(QStringLiteral("ann_lee_of_the_analytical_engine")));
  QLabel* shown = nullptr;
  for (QLabel* label : side.findChildren<QLabel*>()) {
    if (QString(label->text()).remove(QChar(0x200B)) == line) shown = label;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), line);
  EXPECT_GE(shown->height(), shown->fontMetrics().lineSpacing() * 2);
  EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
}

// The column's usual width shows a nickname of 20 letters whole, on more lines where one is too
// narrow; only a name longer than three lines ends in "…".
TEST_F(MeSideTest, ALongNicknameShowsWholeOnMoreLines) {
  for (const char* nickname : {"Ada Lovelace", "Augusta Ada Lovelace"}) {
    loadProfile(kPrivacyJson, QByteArray(R"({"id":10001,"nickname":")") + nickname + R"(","username":"ada","is_vip":true})");
    MeSide side(profile.get(), i18n());
    side.setStyleSheet(buildAppStyleSheet(themeColor(false)));
    side.resize(260, 500);
    side.show();
    // The name's second line lays the card out again.
    for (int pass = 0; pass < 4; ++pass) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QLabel* name = nullptr;
    for (QLabel* label : side.findChildren<QLabel*>(QStringLiteral("contactName"))) name = label;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QLatin1String(nickname)) << name->width() << " px, " << name->font().pixelSize() << " px font: " << name->text().toStdString();
    EXPECT_GE(name->height(), name->heightForWidth(name->width())) << nickname;
  }
  loadProfile(kPrivacyJson, R"({"id":10001,"nickname":"Augusta Ada King Countess of Lovelace and Byron","username":"ada"})");
  MeSide side(profile.get(), i18n());
  side.resize(260, 500);
  side.show();
  QCoreApplication::processEvents();
  const auto names = side.findChildren<QLabel*>(QStringLiteral("contactName"));
  ASSERT_FALSE(names.isEmpty());
  EXPECT_TRUE(names.constLast()->text().endsWith(QChar(0x2026))) << names.constLast()->text().toStdString();
}

// The menu's rows all show whole: where a name on three lines leaves the column too short for
// them, they give up some of their padding; where it is tall enough they keep it.
TEST_F(MeSideTest, EveryMenuRowShowsWholeUnderATallCard) {
  loadProfile(kPrivacyJson, R"({"id":10001,"nickname":"Cleopatra Marchetti Lüdenscheidt","username":"ada","is_vip":true})");
  for (const int height : {900, 560}) {
    MeSide side(profile.get(), i18n());
    side.setStyleSheet(buildAppStyleSheet(themeColor(false)));
    side.resize(240, height);
    side.show();
    for (int pass = 0; pass < 4; ++pass) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QListWidget* menu = side.menu();
    const QRect viewport = menu->viewport()->rect();
    for (int row = 0; row < menu->count(); ++row) {
      const QRect rect = menu->visualItemRect(menu->item(row));
      EXPECT_TRUE(viewport.contains(rect)) << height << " px, row " << row << ": " << rect.top() << ".." << rect.bottom() << " of "
                                           << viewport.height();
      const int text = menu->fontMetrics().height();
      if (menu->item(row)->flags() != Qt::NoItemFlags) {
        EXPECT_GE(rect.height(), text) << height << " px, row " << row;
      }
    }
    // Room enough: the rows keep the height their style gives them.
    if (height == 900) {
      EXPECT_FALSE(menu->item(side.rowOfSection(-1))->data(Qt::SizeHintRole).isValid());
    }
  }
}

TEST_F(MeSideTest, LogoutTextTakesTheDangerColourOfThePalette) {
  MeSide side(profile.get(), i18n());
  QListWidgetItem* logout = side.menu()->item(side.rowOfSection(-1));
  QPalette light;
  light.setColor(QPalette::Window, Qt::white);
  light.setColor(QPalette::WindowText, Qt::black);
  side.setPalette(light);
  EXPECT_EQ(logout->foreground().color(), themeColor(false).danger);
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(20, 20, 20));
  dark.setColor(QPalette::WindowText, Qt::white);
  side.setPalette(dark);
  EXPECT_EQ(logout->foreground().color(), themeColor(true).danger);

  EXPECT_FALSE(side.hasAboutDot());
  side.setAboutDot(true);
  EXPECT_TRUE(side.hasAboutDot());
  side.setAboutDot(false);
  EXPECT_FALSE(side.hasAboutDot());
}

TEST_F(MeDetailTest, ANewerToastOutlivesTheTimerOfAnOlderOne) {
  MeDetail detail(profile.get(), devices.get(), i18n());
  detail.resize(600, 400);
  detail.toast(QStringLiteral("first"));
  QTest::qWait(1000);
  detail.toast(QStringLiteral("second"));
  // The first toast's timer fires at 3 s and must leave the second one alone.
  QTest::qWait(2300);
  EXPECT_EQ(detail.toastText(), QStringLiteral("second"));
  EXPECT_TRUE(TestPeer::waitFor([&] { return detail.toastText().isEmpty(); }, 2000));

  detail.showToast(QStringLiteral("Uploading 40%"), false);
  detail.showSection(0);
  EXPECT_TRUE(detail.toastText().isEmpty());
}

TEST_F(MeDetailTest, TheSystemNotificationLinkShowsOnlyWhereItOpensAndAFailedOpenSaysSo) {
  MeDetail detail(profile.get(), devices.get(), i18n());
  detail.resize(600, 400);
  auto* open = detail.notifyPane()->findChild<QPushButton*>(QStringLiteral("openSystemNotify"));
  ASSERT_NE(open, nullptr);
  // No notification settings page on this system: the row is hidden.
  EXPECT_EQ(open->parentWidget()->isVisibleTo(detail.notifyPane()), canOpenSystemNotificationSettings());
  EXPECT_FALSE(canOpenSystemNotificationSettings());
  // Where it shows and the page does not open, the user is told.
  open->click();
  EXPECT_EQ(detail.toastText(), tr("notify.open_system_failed"));
}

TEST_F(MeDetailTest, ShowingSectionsRefreshesWhatTheyShow) {
  peer.route("GET", "/v1/users/me/devices", ok(kDevicesJson));
  MeDetail detail(profile.get(), devices.get(), i18n());
  detail.showSection(2);
  EXPECT_EQ(detail.currentSection(), 2);
  ASSERT_TRUE(TestPeer::waitFor([&] { return detail.deviceNames().size() == 3; }));
  // This device is named by the system the program runs on, which signs in as a Windows client.
  EXPECT_EQ(detail.deviceNames().at(0), QStringLiteral("Linux  Desk  ") + tr("me.this_device"));
  EXPECT_EQ(detail.deviceNames().at(1), QStringLiteral("Android  Pixel"));
  EXPECT_EQ(detail.deviceNames().at(2), QStringLiteral("?  Slate"));
  EXPECT_EQ(detail.removeButtonText(QStringLiteral("device-1")), QString());
  // A section without a page leaves the stack where it is.
  detail.showSection(12);
  EXPECT_EQ(detail.currentSection(), 2);
}

TEST_F(MeDetailTest, ApplyProfileFillsTheControlsFromTheStoredValues) {
  loadProfile();
  MeDetail detail(profile.get(), devices.get(), i18n());
  detail.resize(700, 900);
  detail.show();
  detail.showSection(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(detail.nicknameEdit()->text(), QStringLiteral("Ann Lee"));
  EXPECT_EQ(detail.usernameLabel()->text(), QStringLiteral("ann_lee"));
  EXPECT_TRUE(detail.copyUsernameButton()->isEnabled());
  EXPECT_EQ(detail.genderCombo()->currentData().toInt(), 2);
  EXPECT_EQ(detail.patSuffixEdit()->text(), QStringLiteral("gently"));
  EXPECT_FALSE(detail.isAvatarVideoRemoveShown());
  EXPECT_EQ(detail.privacyControlValue(QStringLiteral("show_bio")), QJsonValue(QStringLiteral("nobody")));
  EXPECT_EQ(detail.privacyControlValue(QStringLiteral("allow_forward")), QJsonValue(true));
  // Call rows by key: the video call key is there, the voice call key is not.
  EXPECT_TRUE(detail.isPrivacyRowShown(QStringLiteral("allow_video_call")));
  EXPECT_FALSE(detail.isPrivacyRowShown(QStringLiteral("allow_voice_call")));
  EXPECT_FALSE(detail.isPrivacyRowShown(QStringLiteral("auto_delete_months")));
  EXPECT_EQ(detail.privacyControlValue(QStringLiteral("auto_delete_months")), QJsonValue(1));

  // No gender, an unknown gender and no user name; auto-delete offered at 6 months.
  loadProfile(QByteArray(kPrivacyJson).replace(R"(,"allow_video_call":"friends")", R"(,"auto_delete_months":6)"),
              R"({"id":10001,"nickname":"Ann","username":"","gender":0,"avatar_video_file_id":"v9"})");
  QCoreApplication::processEvents();
  EXPECT_EQ(detail.genderCombo()->currentIndex(), -1);
  EXPECT_EQ(detail.usernameLabel()->text(), tr("me.username_unset"));
  EXPECT_FALSE(detail.copyUsernameButton()->isEnabled());
  EXPECT_TRUE(detail.isAvatarVideoRemoveShown());
  EXPECT_TRUE(detail.isPrivacyRowShown(QStringLiteral("auto_delete_months")));
  EXPECT_FALSE(detail.isPrivacyRowShown(QStringLiteral("allow_video_call")));
  EXPECT_EQ(detail.privacyControlValue(QStringLiteral("auto_delete_months")), QJsonValue(6));

  loadProfile(kPrivacyJson, R"({"id":10001,"nickname":"Ann","gender":9})");
  EXPECT_EQ(detail.genderCombo()->currentIndex(), -1);
}

// A Me card takes the page's width up to its bound, so its labels have the room there is instead of
// wrapping in a narrow column beside an empty half page: German, and Khmer, written without
// spaces, from the main window's default size (358) to a wide window, in the program's look.
// Shows a section and gives the scroll area its card stands in, once laid out.
QScrollArea* shownCardArea(MeDetail& detail, int section) {
  detail.showSection(section);
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  QScrollArea* area = nullptr;
  for (QScrollArea* candidate : detail.findChildren<QScrollArea*>(QStringLiteral("meCardScroll")))
    if (candidate->isVisible()) area = candidate;
  return area;
}

TEST_F(MeDetailTest, TheCardTakesThePagesWidthUpToItsBound) {
  loadProfile();
  for (const char* language : {"de", "km"}) {
    for (int width : {358, 380, 400, 420, 440, 720, 1000}) {
      MeDetail detail(profile.get(), devices.get(), translationTables(language));
      detail.setStyleSheet(buildAppStyleSheet(themeColor(false)));  // the program's look
      detail.resize(width, 640);
      detail.show();
      for (int section : {0, 1, 2, 3}) {
        QScrollArea* area = shownCardArea(detail, section);
        ASSERT_NE(area, nullptr) << section;
        QWidget* card = area->widget()->findChild<QWidget*>(QStringLiteral("contactCard"));
        ASSERT_NE(card, nullptr) << section;
        const QMargins margins = area->widget()->layout()->contentsMargins();
        const int room = std::min(card->maximumWidth(), area->viewport()->width() - margins.left() - margins.right());
        EXPECT_GE(card->width(), room - 1) << "section " << section << " at " << width;
        // A label breaks only where the room its row leaves it is narrower than its text (beside
        // its field, the row less the widest field of the form), and stays inside the card (a text
        // that cannot break, in a script written without spaces, may reach into its padding).
        const QMargins inner = card->layout()->contentsMargins();
        const int row = card->contentsRect().width() - inner.left() - inner.right();
        int fields = 0;
        const QFormLayout* form = card->findChild<QFormLayout*>();
        if (form != nullptr && form->rowWrapPolicy() != QFormLayout::WrapAllRows) {
          for (int i = 0; i < form->rowCount(); ++i) {
            const QLayoutItem* field = form->itemAt(i, QFormLayout::FieldRole);
            if (field != nullptr && !field->isEmpty())
              fields = std::max(fields, std::max(field->minimumSize().width(), field->sizeHint().width()) + form->horizontalSpacing());
          }
        }
        for (QLabel* label : card->findChildren<QLabel*>()) {
          if (section != 1 || !label->isVisible() || !label->wordWrap()) continue;
          const std::string text = label->text().toStdString() + " at " + std::to_string(width);
          const bool beside = fields > 0 && label->inherits("pellumo::desktop::FormRowLabel");
          if (label->fontMetrics().horizontalAdvance(label->text()) < row - (beside ? fields : 0) - 2) {
            EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << text;
          }
          EXPECT_LE(label->geometry().right(), card->rect().right()) << text;
          EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text << ": every line shows";
        }
      }
    }
  }
}

// In a narrow pane, with every text of the lengthened languages 40 % longer, the profile, wallet and
// security cards keep within the pane: their buttons wrap their captions and their rows, a long hint
// stands above its field, and nothing scrolls sideways.
TEST_F(MeDetailTest, TheCardsKeepWithinANarrowPaneInTheLengthenedLanguages) {
  loadProfile();
  peer.route("GET", "/v1/wallet", PeerResponse::envelope(500, "{}"));
  Wallet wallet(*api);
  constexpr int kProfile = 0;
  constexpr int kWallet = 5;
  constexpr int kSecurity = 6;
  for (const LengthenedScript script : {LengthenedScript::Latin, LengthenedScript::Arabic}) {
    I18n texts = englishTexts();
    texts.languageTable = lengthenedTable(texts.languageTable, script);
    texts.languagePending = lengthenedTable(texts.languagePending, script);
    MeDetail detail(profile.get(), devices.get(), texts);
    detail.setLayoutDirection(script == LengthenedScript::Arabic ? Qt::RightToLeft : Qt::LeftToRight);
    detail.setApiClient(api.get());
    detail.setWallet(&wallet);
    detail.setStyleSheet(buildAppStyleSheet(themeColor(false)));
    detail.show();
    for (const int section : {kProfile, kWallet, kSecurity}) {
      detail.showSection(section);
      for (const int width : {340, 358, 420}) {
        // Tall enough for the whole card: only its width is in question.
        detail.resize(width, 3000);
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(detail.pages()->currentWidget());
        ASSERT_NE(area, nullptr) << section;
        const std::string where = std::string(script == LengthenedScript::Arabic ? "Arabic" : "Latin") + " section " +
                                  std::to_string(section) + " at " + std::to_string(width);
        EXPECT_LE(area->widget()->width(), area->viewport()->width()) << where << ": scrolls sideways";
        const QStringList unfit = unfitTexts(*area->widget());
        EXPECT_TRUE(unfit.isEmpty()) << where << ":\n" << unfit.join(u'\n').toStdString();
      }
    }
  }
}

// In a narrow pane (the main window at its default 678 px leaves it 358) a Me card keeps as little
// room above it as beside it, not a band of pane three times as high; a wide pane keeps its frame.
TEST_F(MeDetailTest, ANarrowPaneLeavesAsMuchRoomAboveTheCardAsBesideIt) {
  loadProfile();
  for (int width : {358, 420}) {
    MeDetail detail(profile.get(), devices.get(), i18n());
    detail.setStyleSheet(buildAppStyleSheet(themeColor(false)));
    detail.resize(width, 640);
    detail.show();
    for (int section : {0, 1, 2, 3}) {
      QScrollArea* area = shownCardArea(detail, section);
      ASSERT_NE(area, nullptr) << section;
      QWidget* card = area->widget()->findChild<QWidget*>(QStringLiteral("contactCard"));
      ASSERT_NE(card, nullptr) << section;
      const QPoint at = card->mapTo(&detail, QPoint(0, 0));
      EXPECT_EQ(at.y(), at.x()) << "section " << section << " at " << width;
    }
  }
}

// The friend permissions' choice boxes stand whole inside the card at every width the page takes
// in a window from its minimum to 1400 px, German's long questions beside them or above them, and
// each box's open list stays over the card.
TEST_F(MeDetailTest, PrivacyChoicesStayInsideTheCardAtEveryWidth) {
  loadProfile(QByteArray(kPrivacyJson).replace(R"(,"allow_video_call":"friends")", R"(,"allow_video_call":"friends","auto_delete_months":6)"));
  for (const char* language : {"de", "ar", "km", "en"}) {
    MeDetail detail(profile.get(), devices.get(), translationTables(language));
    detail.setLayoutDirection(QLatin1String(language) == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    detail.setStyleSheet(buildAppStyleSheet(themeColor(false)));
    detail.show();
    detail.showSection(1);
    for (int width = 358; width <= 1080; width += 38) {
      detail.resize(width, 640);
      for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
      // A question that wraps beside its box is given the height of every line it takes.
      for (QLabel* label : detail.pages()->widget(1)->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->wordWrap()) continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << language << " at " << width << ": " << label->text().toStdString() << " shows every line";
      }
      QList<QComboBox*> boxes{detail.autoDeleteSelector()};
      for (const QString& key : {QStringLiteral("show_phone"), QStringLiteral("show_last_seen"), QStringLiteral("allow_add_to_group"),
                                 QStringLiteral("allow_video_call")})
        boxes.append(detail.audienceSelector(key));
      for (QComboBox* box : boxes) {
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible()) << box->currentText().toStdString();
        QWidget* card = box->parentWidget();
        ASSERT_EQ(card->objectName(), QStringLiteral("contactCard"));
        const std::string where = language + std::string(" at ") + std::to_string(width) + ": " + box->currentText().toStdString();
        const QRect inCard(box->mapTo(card, QPoint()), box->size());
        EXPECT_TRUE(card->rect().contains(inCard)) << where << " lies at " << inCard.left() << ".." << inCard.right()
                                                   << " in a card of " << card->width();
        EXPECT_GE(box->width(), box->minimumWidth()) << where;
        if (width % 3 != 0) continue;  // the open lists at some of the widths
        box->showPopup();
        QCoreApplication::processEvents();
        QWidget* popup = box->view()->window();
        ASSERT_TRUE(popup->isVisible()) << where;
        const QRect cardOnScreen(card->mapToGlobal(QPoint()), card->size());
        const QRect list = popup->frameGeometry();
        EXPECT_GE(list.left(), cardOnScreen.left()) << where << ": its open list starts left of the card";
        EXPECT_LE(list.right(), cardOnScreen.right()) << where << ": its open list runs past the card";
        box->hidePopup();
        QCoreApplication::processEvents();
      }
    }
  }
}

// With no status yet, the hint of the status field (what to write, and its limit) shows whole at
// every width the page takes, in the longest-worded languages too.
TEST_F(MeDetailTest, TheStatusHintShowsWholeAtEveryWidth) {
  loadProfile(kPrivacyJson, QByteArray(kProfileJson).replace(R"("bio":"Hello there")", R"("bio":"")"));
  for (const char* language : {"de", "fr", "en"}) {
    const I18n& texts = translationTables(language);
    const QString hint = texts.tr(QStringLiteral("me.bio_hint"));
    MeDetail detail(profile.get(), devices.get(), texts);
    detail.setStyleSheet(buildAppStyleSheet(themeColor(false)));
    detail.show();
    detail.showSection(0);
    for (int width = 358; width <= 1080; width += 60) {
      detail.resize(width, 640);
      for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
      const std::string where = language + std::string(" at ") + std::to_string(width);
      bool shown = false;
      for (QLineEdit* field : detail.pages()->widget(0)->findChildren<QLineEdit*>())
        shown = shown || (field->isVisible() && field->text().isEmpty() && field->placeholderText() == hint);
      for (QLabel* label : detail.pages()->widget(0)->findChildren<QLabel*>())
        shown = shown || (label->isVisible() && label->text() == hint);
      EXPECT_TRUE(shown) << where << ": the status hint is not shown";
      const QStringList cut = unfitTexts(*detail.pages()->widget(0)).filter(quotedText(hint));
      EXPECT_TRUE(cut.isEmpty()) << where << ": " << cut.join(u'\n').toStdString();
    }
  }
}

TEST_F(MeDetailTest, APrivacyControlWaitsForItsReplyAndARefusalSnapsBack) {
  loadProfile();
  MeDetail detail(profile.get(), devices.get(), i18n());
  peer.route("PUT", "/v1/users/me/privacy", delayed(PeerResponse::envelope(1003), 300));
  QComboBox* phone = detail.audienceSelector(QStringLiteral("show_phone"));
  ASSERT_NE(phone, nullptr);
  phone->setCurrentIndex(phone->findData(QStringLiteral("nobody")));
  EXPECT_FALSE(phone->isEnabled());
  // Another control stays usable meanwhile.
  EXPECT_TRUE(detail.audienceSelector(QStringLiteral("show_bio"))->isEnabled());
  ASSERT_TRUE(TestPeer::waitFor([&] { return phone->isEnabled(); }));
  EXPECT_EQ(phone->currentData().toString(), QStringLiteral("friends"));
  EXPECT_EQ(detail.toastText(), i18n().errorText(1003));
  const QList<PeerRequest> sent = peer.requestsTo("/v1/users/me/privacy");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.at(0).body, QByteArray(R"({"show_phone":"nobody"})"));

  // The months selector sends an integer.
  peer.clearRequests();
  peer.route("PUT", "/v1/users/me/privacy", ok(R"({"auto_delete_months":3})"));
  detail.changePrivacy(QStringLiteral("auto_delete_months"), 3);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/users/me/privacy").isEmpty(); }));
  EXPECT_EQ(peer.requestsTo("/v1/users/me/privacy").at(0).body, QByteArray(R"({"auto_delete_months":3})"));
}

TEST_F(MeDetailTest, EditsKeepToTheirLimitsAndRuleFailuresSendNothing) {
  loadProfile();
  MeDetail detail(profile.get(), devices.get(), i18n());
  // 33 code points outside the basic plane: cut to 32 while typing.
  QString typed;
  for (int i = 0; i < 33; ++i) typed += QString::fromUcs4(U"\U0001F600");
  detail.nicknameEdit()->setText(typed);
  emit detail.nicknameEdit()->textEdited(typed);
  EXPECT_EQ(detail.nicknameEdit()->text().size(), 64);
  EXPECT_EQ(detail.toastText(), tr("me.nickname_too_long"));

  detail.saveNickname(QStringLiteral("   "));
  EXPECT_EQ(detail.toastText(), tr("me.nickname_empty"));

  detail.saveBio(QString(201, QLatin1Char('b')));
  EXPECT_EQ(detail.toastText(), tr("me.bio_too_long"));
  detail.savePatSuffix(QStringLiteral("two\nlines"));
  EXPECT_EQ(detail.toastText(), tr("me.pat_suffix_too_long"));
  settle();
  EXPECT_TRUE(realRequests().isEmpty());

  peer.route("PATCH", "/v1/users/me", ok(R"({"id":10001,"nickname":"Ann","pat_suffix":"softly"})"));
  detail.savePatSuffix(QStringLiteral("  softly  "));
  EXPECT_EQ(detail.patSuffixEdit()->text(), QStringLiteral("softly"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return detail.toastText() == tr("me.saved"); }));
  EXPECT_EQ(peer.requestsTo("/v1/users/me").at(0).body, QByteArray(R"({"pat_suffix":"softly"})"));
}

TEST_F(MeDetailTest, SigningADeviceOutTakesTwoClicksAndAFailureRebuildsTheRow) {
  loadDevices();
  MeDetail detail(profile.get(), devices.get(), i18n());
  detail.resize(700, 600);
  detail.show();
  // Showing the page asks for the list again.
  const int before = finishedReplies;
  detail.showSection(2);
  ASSERT_TRUE(waitReplies(before + 1));
  settle();
  peer.clearRequests();
  ActionRowList* list = detail.deviceList();
  const QString phone = QStringLiteral("phone-7");
  const QString tablet = QStringLiteral("tab-3");
  // The rows' buttons, clicked where they are painted.
  ASSERT_TRUE(list->clickAction(1));
  EXPECT_EQ(detail.removeButtonText(phone), tr("common.ok"));
  EXPECT_EQ(detail.toastText(), tr("me.remove_confirm"));
  ASSERT_TRUE(list->clickAction(2));
  EXPECT_EQ(detail.removeButtonText(phone), tr("me.remove_device"));
  EXPECT_EQ(detail.removeButtonText(tablet), tr("common.ok"));
  // This device has no button.
  EXPECT_FALSE(list->clickAction(0));
  settle();
  EXPECT_TRUE(realRequests().isEmpty());

  peer.route("DELETE", "/v1/users/me/devices/tab-3", dropped());
  ASSERT_TRUE(list->clickAction(2));
  EXPECT_FALSE(detail.isRemoveEnabled(tablet));
  ASSERT_TRUE(TestPeer::waitFor([&] { return detail.toastText() == tr("common.network_error"); }));
  EXPECT_TRUE(detail.isRemoveEnabled(tablet));
  EXPECT_EQ(detail.removeButtonText(tablet), tr("me.remove_device"));
}

// The keyboard reaches every row's button: arrows choose the row, Enter or Space press its button.
TEST_F(MeDetailTest, TheKeyboardSignsADeviceOutFromItsRow) {
  loadDevices();
  MeDetail detail(profile.get(), devices.get(), i18n());
  detail.resize(700, 600);
  detail.show();
  detail.showSection(2);
  detail.rebuildDeviceRows();
  settle();
  ActionRowList* list = detail.deviceList();
  detail.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&detail));
  list->setFocus();
  ASSERT_TRUE(list->currentIndex().isValid());
  EXPECT_EQ(list->currentIndex().row(), 0);
  // This device's row has nothing to press.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(detail.toastText(), QString());
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(detail.removeButtonText(QStringLiteral("tab-3")), tr("common.ok"));
  peer.route("DELETE", "/v1/users/me/devices/tab-3", ok("{}"));
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(TestPeer::waitFor([&] { return detail.deviceNames().size() == 2; }));
  EXPECT_EQ(peer.requestsTo("/v1/users/me/devices/tab-3").size(), 1);
}

TEST_F(MeDetailTest, LateServicesMakeTheirPagesOnce) {
  MeDetail detail(profile.get(), devices.get(), i18n());
  EXPECT_EQ(detail.securityPage(), nullptr);
  detail.setApiClient(nullptr);
  EXPECT_EQ(detail.securityPage(), nullptr);
  detail.setApiClient(api.get());
  SecurityPage* page = detail.securityPage();
  ASSERT_NE(page, nullptr);
  detail.setApiClient(api.get());
  EXPECT_EQ(detail.securityPage(), page);
  EXPECT_EQ(detail.pages()->count(), 10);
  detail.showSection(6);
  EXPECT_TRUE(detail.pages()->currentWidget()->isAncestorOf(page));
}

}  // namespace
}  // namespace pellumo::desktop::test
