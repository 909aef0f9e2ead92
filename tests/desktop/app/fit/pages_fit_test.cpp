// Every page and dialog a signed-in user reaches, in every interface language, at the main window's
// default and minimum sizes: no shown button, label, field or drop-down cuts its text, nothing is
// elided where it would fit, no page or card scrolls sideways and no list is cut at a fixed height.
// What a page draws is measured too: its rows read in its direction (avatars and icons lead, arrows
// and bubble tails point its way), its drop-down lists open with every choice whole and, in the dark
// theme, drawn dark, a Latin-script page writes no CJK punctuation, and a page looks the same after
// a dialog it opened has closed. A page whose content never came is reported, never passed. The
// real controller signs in against the local peer once per language; each page is built once and
// resized. Pictures of the default languages go to the gallery.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QItemDelegate>
#include <QLabel>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "core/models/contact_book.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/coin_wiring.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/app/controller/oauth_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/calls/call_controller.h"
#include "desktop/capture/my_qr_card.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/channels/channel_create_dialog.h"
#include "desktop/channels/discover/discover_side.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/dialogs/read_members_dialog.h"
#include "desktop/chat/dialogs/remind_dialog.h"
#include "desktop/chat/dialogs/report_dialog.h"
#include "desktop/chat/dialogs/send_files_dialog.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/contacts/contact_manager_window.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/contacts/my_profile_card.h"
#include "desktop/contacts/new_friends_panel.h"
#include "desktop/favorites/emoji_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/main/folder_edit_dialog.h"
#include "desktop/main/conversation_item.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/combo_width.h"
#include "desktop/moments/moment_compose_dialog.h"
#include "desktop/moments/moments_page.h"
#include "desktop/notes/note_editor_window.h"
#include "desktop/notes/note_store.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/code_reset_dialog.h"
#include "desktop/security/pages/bind_contact_dialog.h"
#include "desktop/security/pages/chat_lock_section.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/settings/pages/oauth_dialog.h"
#include "desktop/settings/pages/settings_window.h"
#include "desktop/settings/pages/shortcuts_section.h"
#include "desktop/settings/hotkey_settings.h"
#include "desktop/moments/moments.h"
#include <QKeySequenceEdit>
#include "desktop/settings/pages/storage_section.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/plural_forms.h"
#include "desktop/ui/leading_fields.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/readable_placeholders.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/viewers/documents/doc_viewer.h"
#include "desktop/viewers/image_viewer.h"
#include "desktop/viewers/ocr_result_window.h"
#include "desktop/viewers/video/video_window.h"
#include "desktop/wallet/cash_orders_dialog.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_readers.h"
#include "desktop/wallet/exchange_dialog.h"
#include "desktop/wallet/red_packet_dialog.h"
#include "desktop/wallet/wallet_page.h"
#include "desktop/ui/action_row_list.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/app/fit/fit_account.h"
#include "tests/support/frame_peer.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/contrast_check.h"
#include "tests/support/ink.h"
#include "tests/support/layout_snapshot.h"
#include "tests/support/painted_text.h"
#include "tests/support/lengthened_language.h"
#include "tests/support/popup_check.h"
#include "tests/support/punctuation_check.h"
#include "tests/support/qt_app.h"
#include "tests/support/row_order.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

using testing::TestPeer;

// Which names a walk's account carries.
enum class NameSet { Usual, LongWithSpaces, LongWithoutSpaces };

FitNames namesOf(NameSet set) {
  switch (set) {
    case NameSet::LongWithSpaces: return fitNamesLongWithSpaces();
    case NameSet::LongWithoutSpaces: return fitNamesLongWithoutSpaces();
    case NameSet::Usual: break;
  }
  return fitNamesAsMostHaveThem();
}

// One walk: a language in a theme, with or without pictures.
struct Pass {
  QString language;
  bool dark = false;
  bool pictures = false;
  bool allSizes = false;  // pictures at the minimum size too
  bool afterDialogs = false;  // every page measured again after each dialog it opens
  // The light walk is followed by a switch to the dark theme in the settings, with every window,
  // popup and open list the walk made still there, and by the dark walk.
  bool thenDark = false;
  bool switched = false;  // the dark walk after that switch
  NameSet names = NameSet::Usual;
  // The state of every section once signed in; a walk of a state other than full goes through the
  // pages that have sections only.
  FitSections sections = FitSections::Full;
};

// PELLUMO_FIT_LANGUAGES (codes separated by commas) narrows a run to some languages while mending.
QList<Pass> passes() {
  QList<Pass> all;
  const QStringList only = qEnvironmentVariable("PELLUMO_FIT_LANGUAGES").split(u',', Qt::SkipEmptyParts);
  for (const QString& language : supportedLanguages()) {
    if (!only.isEmpty() && !only.contains(language)) continue;
    const bool english = language == QLatin1String("en");
    const bool shown = english || language == QLatin1String("ar") || !only.isEmpty();
    // The pages after their dialogs in a left-to-right, a right-to-left and a long-worded language,
    // which keeps the whole run within its time.
    const bool afterDialogs = english || language == QLatin1String("ar") || language == QLatin1String("de") || !only.isEmpty();
    // Arabic goes dark by the settings while it runs: its dark walk follows its light one.
    const bool arabic = language == QLatin1String("ar");
    all.append(Pass{language, false, shown, english || !only.isEmpty(), afterDialogs, arabic});
  }
  // The dark theme in every language too: its own controls, popups and open lists, pictured in English.
  // Its walks give every name its 32 characters, in words and in one word by turns.
  bool spaced = false;
  for (const QString& language : supportedLanguages()) {
    if (language == QLatin1String("ar")) continue;
    spaced = !spaced;
    if (!only.isEmpty() && !only.contains(language)) continue;
    const bool english = language == QLatin1String("en");
    Pass dark{language, true, english, english};
    dark.names = spaced ? NameSet::LongWithSpaces : NameSet::LongWithoutSpaces;
    all.append(dark);
  }
  // The lengthened test languages, left to right and right to left, pictured at both sizes in the
  // light theme; each meets both long forms of the names.
  for (const char* code : {kLengthenedLatinCode, kLengthenedArabicCode}) {
    const QString language = QLatin1String(code);
    if (!only.isEmpty() && !only.contains(language)) continue;
    const bool latin = language == QLatin1String(kLengthenedLatinCode);
    Pass light{language, false, true, true};
    light.names = latin ? NameSet::LongWithSpaces : NameSet::LongWithoutSpaces;
    all.append(light);
    Pass dark{language, true};
    dark.names = latin ? NameSet::LongWithoutSpaces : NameSet::LongWithSpaces;
    all.append(dark);
  }
  // Every section loading, loaded empty and failed, in German (pictured) and the lengthened Arabic.
  for (const char* code : {"de", kLengthenedArabicCode}) {
    const QString language = QLatin1String(code);
    if (!only.isEmpty() && !only.contains(language)) continue;
    for (const FitSections state : {FitSections::Loading, FitSections::Empty, FitSections::Failed}) {
      Pass sections{language, false, language == QLatin1String("de")};
      sections.sections = state;
      all.append(sections);
    }
  }
  return all;
}

// Loads the pass's language; a lengthened one is made from the English tables.
bool loadLanguage(I18n& i18n, const QString& language) {
  const bool latin = language == QLatin1String(kLengthenedLatinCode);
  if (!latin && language != QLatin1String(kLengthenedArabicCode)) return i18n.load(language, QStringLiteral(":/i18n"));
  const bool loaded = i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
  const LengthenedScript script = latin ? LengthenedScript::Latin : LengthenedScript::Arabic;
  i18n.languageTable = lengthenedTable(i18n.languageTable, script);
  i18n.languagePending = lengthenedTable(i18n.languagePending, script);
  i18n.language = language;
  return loaded;
}

// Interface languages written in the Latin script: their texts use their own punctuation.
bool latinScript(const QString& language) {
  static const QStringList latin{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es"),
                                 QStringLiteral("pt"), QStringLiteral("ms"), QStringLiteral("vi"),
                                 QLatin1String(kLengthenedLatinCode)};
  return latin.contains(language);
}

// The window with every popup over it, as a person sees the screen.
QImage screenOf(QWidget& window) {
  QImage image = window.grab().toImage();
  QPainter painter(&image);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == &window || !top->isVisible() || top->windowType() != Qt::Popup) continue;
    painter.drawImage(top->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), top->grab().toImage());
  }
  return image;
}

// The texts a person reads under `root`: labels, buttons, fields, drop-downs, tabs and list rows.
QStringList shownTexts(QWidget& root) {
  QStringList texts;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) texts.append(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.append(button->text());
    if (auto* field = qobject_cast<QLineEdit*>(widget)) texts << field->text() << field->placeholderText();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) texts.append(combo->currentText());
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) texts.append(tabs->tabText(i));
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      for (int i = 0; i < list->count(); ++i) texts.append(list->item(i)->text());
    }
  }
  return texts;
}

// What a right-to-left page needs that a left-to-right one does not show: an empty field's caret
// where its placeholder starts (at the right), and scroll bars at the left edge of what they scroll.
QStringList rightToLeftProblems(QWidget& root) {
  QStringList found;
  for (QLineEdit* field : root.findChildren<QLineEdit*>()) {
    if (!field->isVisible() || !field->text().isEmpty() || field->placeholderText().isEmpty() ||
        field->layoutDirection() != Qt::RightToLeft)
      continue;
    (void)field->grab();  // the caret is placed as the field paints
    const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (caret.center().x() < field->width() / 2)
      found.append(QStringLiteral("the caret of empty field %1 sits at its left while its placeholder is at the right at %2")
                       .arg(quotedText(field->placeholderText()), widgetPath(field)));
  }
  for (QScrollBar* bar : root.findChildren<QScrollBar*>()) {
    if (!bar->isVisible() || bar->orientation() != Qt::Vertical || bar->layoutDirection() != Qt::RightToLeft) continue;
    QWidget* area = bar->parentWidget();
    while (area != nullptr && qobject_cast<QAbstractScrollArea*>(area) == nullptr) area = area->parentWidget();
    if (area == nullptr || area == bar) continue;
    const int middle = bar->mapTo(area, QPoint(bar->width() / 2, 0)).x();
    if (middle > area->width() / 2)
      found.append(QStringLiteral("vertical scroll bar at the right edge of a right-to-left page at %1").arg(widgetPath(bar)));
  }
  return found;
}

// A lucky red packet that ran out, with two claims.
std::optional<RedPacketInfo> fitRedPacketInfo(const FitNames& names) {
  return parseRedPacketInfo(
      R"({"packet_id":"p","sender_name":)" + jsonText(names.chatFriend) + R"(,"greeting":"Happy new year!","type":"lucky",)"
      R"("total_amount":12345,"count":5,"remain_amount":345,"remain_count":2,"status":"expired","my_amount":4000,"claims":[)"
      R"({"name":)" + jsonText(names.self) + R"(,"amount":4000,"claimed_ms":1700000000000,"best":true},)"
      R"({"name":)" + jsonText(names.thirdFriend) + R"(,"amount":5000,"claimed_ms":1700000200000}]})");
}

// What a page is there to show, and how to find it once it shows.
struct Expect {
  QString what;
  std::function<QWidget*()> widget;
};

// Walks the pages of one signed-in account and collects what does not fit.
class Tour {
 public:
  Tour(AppController& app, const I18n& i18n, testing::FramePeer& frames, const Pass& pass)
      : app_(app), i18n_(i18n), frames_(frames), pass_(pass), names_(namesOf(pass.names)) {
    context_.fullTexts = fitAccountTexts(names_);
    context_.userTexts = fitUserTexts();
    // A group call tile elides its name to a width of its own, whatever room the row has.
    context_.elidedByDesign = {QStringLiteral("tileName")};
    context_.wholeTexts = {kFitSelfUsername};
    // The menu's delegate paints its rounded fills and leaves the row's text to the plain one.
    context_.plainDelegates = {QStringLiteral("pellumo::desktop::RoundedMenuDelegate")};
    const ThemePalette theme = themeColor(pass.dark);
    surfaces_.dark = pass.dark;
    for (int field = 0; field < kThemePaletteFieldCount; ++field) surfaces_.colours.append(themePaletteField(theme, field));
  }

  QStringList run() {
    MainWindow& window = *app_.account()->mainWindow();
    defaultSize_ = QSize(678, 640);
    if (pass_.sections != FitSections::Full) return runSections(window);
    windowPages(window);
    chatPanels(window);
    coinCards(window);
    sideSearch(window);
    narrowLists(window);
    mePages(window);
    meWidths(window);
    wideSide(window);
    settingsWindow();
    if (pass_.afterDialogs) pagesAfterTheirDialogs(window);
    window.resize(defaultSize_);
    popups(window);
    buttonPopups(window);
    dialogs(window);
    callWindows();
    viewers(window);
    digitSystemProblems();
    return problems_;
  }

 private:
  void windowPages(MainWindow& window) {
    onWindow(window, QStringLiteral("chats"), [&] { window.showChatsTab(); });
    onWindow(window, QStringLiteral("chat"), [&] {
      window.showChatsTab();
      window.showConversation(kFitChat);
    });
    // The card of a friend with a remark, tags, a region, a bio and where he was added from.
    onWindow(window, QStringLiteral("contact"), [&] {
      window.showContactsTab();
      // Chosen in the list, which holds the focus as after a click: the picture shows the
      // selection as a person sees it.
      ContactList* list = app_.people()->contactList();
      app_.people()->showContact(kFitFriend);
      // The region and the bio come with the peer's answer to the profile request.
      ContactDetail* detail = app_.people()->contactDetail();
      TestPeer::waitFor([detail] { return detail->visibleTexts().contains(QStringLiteral("Lagos")); }, 3000);
      focusIn(window, list->findChild<QAbstractItemView*>(QStringLiteral("conversationList")));
    }, true, Expect{QStringLiteral("the friend's card with his profile"), [this]() -> QWidget* {
      ContactDetail* detail = app_.people()->contactDetail();
      return detail && detail->visibleTexts().contains(QStringLiteral("Lagos")) ? detail->findChild<QWidget*>(QStringLiteral("contactCard")) : nullptr;
    }});
    onWindow(window, QStringLiteral("new_friends"), [&] {
      window.showContactsTab();
      emit app_.people()->contactList()->contactSelected(QStringLiteral("new_friends"));
      app_.people()->newFriendsPanel()->showFoundUser(FoundUser{"40", names_.found, "ola", "Bergen", 1, false});
    });
    const auto momentCard = [&window]() -> QWidget* {
      return window.momentsPage() ? window.momentsPage()->findChild<QWidget*>(QStringLiteral("momentCard")) : nullptr;
    };
    onWindow(window, QStringLiteral("moments"), [&] {
      window.showMomentsPage();
      focusIn(window, app_.people()->discoverTab()->side());
      // The feed's cards come with the peer's answer.
      TestPeer::waitFor([&] { return momentCard() != nullptr; }, 3000);
    }, true, Expect{QStringLiteral("a moment's card"), momentCard});
    afterDialog(window, QStringLiteral("moments"), [this]() -> QWidget* { return app_.moments()->composeMoment(); });
    // The feed scrolled to its end, where the older moment (in the other script) shows.
    onWindow(window, QStringLiteral("moments_end"), [&] {
      window.showMomentsPage();
      TestPeer::waitFor([&] { return window.momentsPage()->findChildren<QWidget*>(QStringLiteral("momentCard")).size() >= 2; }, 3000);
      settle();
      for (QScrollArea* area : window.momentsPage()->findChildren<QScrollArea*>()) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }, false, Expect{QStringLiteral("the second moment's card"), [&window]() -> QWidget* {
      const auto cards = window.momentsPage()->findChildren<QWidget*>(QStringLiteral("momentCard"));
      return cards.size() >= 2 ? cards.constLast() : nullptr;
    }});
    onWindow(window, QStringLiteral("channel_search"), [&] {
      window.showDiscoverTab();
      app_.people()->discoverTab()->side()->setCurrentRow(1);
    });
    // A group's invite link opened from outside: its dialog shows over the page, which is as it
    // was once the dialog is closed.
    afterDialog(window, QStringLiteral("channel_search"), [this] {
      app_.people()->openLink(QUrl(QStringLiteral("pellumo://group/join?token=abcdefghijklmnop")));
      return nullptr;
    });
    onWindow(window, QStringLiteral("favorites"), [&] {
      keepConflictCopy();
      window.showFavoritesTab();
      app_.notes()->notesPage.rebuild();
    });
    onWindow(window, QStringLiteral("favorites_conflict"), [&] {
      window.showFavoritesTab();
      keepConflictCopy();
      app_.notes()->notesPage.rebuild();
      app_.notes()->notesPage.setStatusText(i18n_.tr(QStringLiteral("notes.conflict_copy")));
    });
    app_.notes()->notesPage.setStatusText(QString());
    onWindow(window, QStringLiteral("files"), [&] { window.showFilesTab(); });
  }

  // The pages that show sections, each section in the pass's state: what loads lists (members, join
  // requests, links, the block list, devices, the ledger, plans, the feed, notices) asks again as the
  // page is opened.
  QStringList runSections(MainWindow& window) {
    onWindow(window, QStringLiteral("contact"), [&] {
      window.showContactsTab();
      app_.people()->showContact(kFitFriend);
    });
    onWindow(window, QStringLiteral("new_friends"), [&] {
      window.showContactsTab();
      emit app_.people()->contactList()->contactSelected(QStringLiteral("new_friends"));
    });
    onWindow(window, QStringLiteral("moments"), [&] {
      window.showMomentsPage();
      app_.moments()->moments()->refresh();
      TestPeer::waitFor([] { return false; }, 300);
    });
    ChatPanel* panel = window.chatPanel();
    const std::pair<const char*, QString> infos[] = {{"chat_info", kFitChat}, {"group_info", kFitGroup}, {"channel_info", kFitChannel}};
    for (const auto& [name, convId] : infos) {
      // The owner's join requests: their failure line, or the line that says there are none.
      const QString line = pass_.sections == FitSections::Failed ? i18n_.tr(QStringLiteral("chatinfo.load_failed"))
                                                                 : i18n_.tr(QStringLiteral("group.join_requests_empty"));
      const auto joinRequestsLine = [panel, line]() -> QWidget* {
        for (QWidget* shown : panel->findChildren<QWidget*>()) {
          const auto* label = qobject_cast<QLabel*>(shown);
          const auto* button = qobject_cast<QAbstractButton*>(shown);
          if (shown->isVisible() && ((label && label->text() == line) || (button && button->text() == line))) return shown;
        }
        return nullptr;
      };
      const bool group = convId == kFitGroup && pass_.sections != FitSections::Loading;
      onWindow(window, QLatin1String(name), [&window, this, panel, convId = convId, group, joinRequestsLine] {
        window.showChatsTab();
        window.showConversation(convId);
        app_.chats()->openConversationInfo(panel, convId);
        if (group) TestPeer::waitFor([joinRequestsLine] { return joinRequestsLine() != nullptr; }, 8000);
        TestPeer::waitFor([] { return false; }, 300);
      }, true, group ? Expect{QStringLiteral("the join requests' line"), joinRequestsLine} : Expect{});
    }
    window.showConversation(kFitChat);
    const std::pair<const char*, int> sections[] = {{"me_privacy", 1}, {"me_devices", kDevicesSection}, {"me_wallet", 5}, {"me_vip", 8}};
    for (const auto& [name, section] : sections) {
      onWindow(window, QLatin1String(name), [&window, this, section = section] {
        window.showMePages();
        app_.me()->side()->selectSection(section);
        TestPeer::waitFor([] { return false; }, 300);
      });
    }
    // A choice saved in vain: its page says so beside it.
    if (pass_.sections == FitSections::Failed) {
      onWindow(window, QStringLiteral("me_privacy_failed_save"), [&window, this] {
        window.showMePages();
        app_.me()->side()->selectSection(1);
        settle();
        for (QComboBox* choice : app_.me()->detail()->findChildren<QComboBox*>()) {
          if (!choice->isVisible() || choice->count() < 2) continue;
          choice->setCurrentIndex((choice->currentIndex() + 1) % choice->count());
          break;
        }
        TestPeer::waitFor([this] { return !app_.me()->detail()->toastText().isEmpty(); }, 3000);
      }, true, Expect{QStringLiteral("the failed save's note"), [this]() -> QWidget* {
        return app_.me()->detail()->toastText().isEmpty() ? nullptr : app_.me()->detail();
      }});
    }
    window.resize(defaultSize_);
    settingsWindow();
    // The moments' notices in the state.
    QPointer<QDialog> notices = app_.moments()->showMomentNotices();
    if (showedUp(notices, QStringLiteral("moment_notices"), QStringLiteral("the moments' notices"))) {
      TestPeer::waitFor([] { return false; }, 300);
      onOwnWindow(*notices, QStringLiteral("moment_notices"));
      delete notices.data();
    }
    return problems_;
  }

  static void focusIn(QWidget& window, QWidget* widget) {
    QApplication::setActiveWindow(&window);
    if (widget) widget->setFocus(Qt::MouseFocusReason);
  }

  // A note kept as a copy after a change elsewhere, as the synchronisation leaves it, named in the
  // pass's language (the store outlives the passes).
  void keepConflictCopy() {
    QList<Note> notes;
    qint64 nextId = 1;
    if (!loadNotes(*app_.notes()->noteStore(), notes, nextId)) return;
    Note note;
    note.id = notes.isEmpty() ? nextId : notes.constFirst().id;
    note.title = QStringLiteral("Packing list") + i18n_.tr(QStringLiteral("note.conflict_copy_suffix"));
    note.body = QStringLiteral("Tickets, passport, charger, the train timetable, sandwiches for the platform and a book for the journey");
    // Several tags, so that the card's tag line meets its time.
    note.tags = {QStringLiteral("weekend"), QStringLiteral("travel"), QStringLiteral("packing"), QStringLiteral("family")};
    note.updatedAt = app_.notes()->noteStore()->clock();
    EXPECT_TRUE(saveNotes(*app_.notes()->noteStore(), {note}, std::max(nextId, note.id + 1)));
  }

  // A chat with messages and the side panels of a one-to-one chat, a group and a channel.
  void chatPanels(MainWindow& window) {
    window.showChatsTab();
    window.showConversation(kFitChat);
    ChatPanel* panel = window.chatPanel();
    const int before = panel->messageList()->rowCount();
    // The friend's messages and one of the user's own (written on another device), so that both
    // kinds of bubble show; one names a friend the side search finds, and the friend's last one
    // quotes the user's, so that its quote line shows.
    const std::pair<const char*, const char*> messages[] = {
        {"20002", "Shall we meet at the station tomorrow morning? \xE2\x98\x80\xEF\xB8\x8F"},
        {"20002", "The train leaves at 7:40 \xF0\x9F\x9A\x86\xF0\x9F\x91\x8D"},
        {"10001", "Ben brings the tickets for the early train, and sandwiches for everyone on the platform"},
        {"20002", "See you there"}};
    uint64_t ownSeq = 0;
    for (const auto& [sender, text] : messages) {
      v1::Message message = frames_.makeIncoming(kFitChat.toStdString(), sender, text);
      if (std::string_view(sender) == "10001") ownSeq = message.seq();
      frames_.pushMessage(message);
    }
    v1::Message reply = frames_.makeIncoming(kFitChat.toStdString(), "20002", "Thank you!");
    reply.mutable_quote()->set_seq(ownSeq);
    reply.mutable_quote()->set_sender_id("10001");
    reply.mutable_quote()->set_preview("Ben brings the tickets");
    frames_.pushMessage(reply);
    const int count = int(std::size(messages)) + 1;
    TestPeer::waitFor([&] { return panel->messageList()->rowCount() >= before + count; }, 3000);
    onWindow(window, QStringLiteral("chat_messages"), [] {}, true, Expect{QStringLiteral("the messages and the reply's quote line"), [panel, before, count]() -> QWidget* {
      if (panel->messageList()->rowCount() < before + count) return nullptr;
      for (auto* quote : panel->messageList()->findChildren<QLabel*>(QStringLiteral("msgQuote"))) {
        if (quote->isVisible()) return quote;
      }
      return nullptr;
    }});
    // The group with a pinned message over its chat.
    onWindow(window, QStringLiteral("group_chat"), [&window] {
      window.showChatsTab();
      window.showConversation(kFitGroup);
      TestPeer::waitFor([&window] {
        auto* pins = window.chatPanel()->findChild<QWidget*>(QStringLiteral("pinBar"));
        return pins != nullptr && pins->isVisible();
      }, 3000);
    }, true, Expect{QStringLiteral("the pinned message"), [&window]() -> QWidget* { return window.chatPanel()->findChild<QWidget*>(QStringLiteral("pinBar")); }});
    const std::pair<const char*, QString> infos[] = {{"chat_info", kFitChat}, {"group_info", kFitGroup}, {"channel_info", kFitChannel}};
    for (const auto& [name, convId] : infos) {
      onWindow(window, QLatin1String(name), [&window, this, panel, convId = convId] {
        window.showChatsTab();
        window.showConversation(convId);
        app_.chats()->openConversationInfo(panel, convId);
        // A group's panel shows its members once the peer's answer is in; measured before it, the
        // panel is caught halfway through laying them out (a busy machine answers late).
        if (convId == kFitGroup) {
          EXPECT_TRUE(TestPeer::waitFor([panel] { return !panel->findChildren<QToolButton*>(QStringLiteral("groupMemberCell")).isEmpty(); }, 15000))
              << "the group's members never came";
          // Its two join requests too, which the owner sees under their own title: answered after
          // the members, they lay the panel out again while it is measured.
          const QString two = i18n_.tr(QStringLiteral("group.join_requests_count"), {{QStringLiteral("count"), QStringLiteral("2")}});
          EXPECT_TRUE(TestPeer::waitFor([panel, two] {
            const auto labels = panel->findChildren<QLabel*>();
            return std::any_of(labels.begin(), labels.end(), [&two](const QLabel* label) { return label->isVisible() && label->text() == two; });
          }, 15000)) << "the group's join requests never came";
        }
      });
    }
    window.showConversation(kFitChat);
  }

  // Transfer cards in the friend's chat and red-packet cards in the group, in every state the
  // peer tells for them: waiting (sent by either side), taken, sent back; open, claimed, gone, late.
  void coinCards(MainWindow& window) {
    const auto push = [this](const QString& convId, bool redPacket, const char* sender, const char* id) {
      v1::Message message = frames_.makeIncoming(convId.toStdString(), sender, "");
      message.set_type(redPacket ? v1::MSG_RED_PACKET : v1::MSG_TRANSFER);
      message.mutable_coin()->set_id(id);
      message.mutable_coin()->set_amount(2500);
      message.mutable_coin()->set_count(redPacket ? 5 : 0);
      message.mutable_coin()->set_greeting(redPacket ? "Happy new year!" : "");
      frames_.pushMessage(message);
    };
    for (const char* id : {"t_wait", "t_taken", "t_back"}) push(kFitChat, false, "20002", id);
    push(kFitChat, false, "10001", "t_sent");
    for (const char* id : {"r_open", "r_mine", "r_gone", "r_late"}) push(kFitGroup, true, "20002", id);
    const auto settledCard = [&window]() -> QWidget* {
      for (QWidget* bubble : window.chatPanel()->findChildren<QWidget*>(QStringLiteral("bubble"))) {
        if (bubble->isVisible() && bubble->property("media").toString() == QLatin1String("coin_done")) return bubble;
      }
      return nullptr;
    };
    const std::pair<const char*, QString> chats[] = {{"coin_transfers", kFitChat}, {"coin_red_packets", kFitGroup}};
    for (const auto& [name, convId] : chats) {
      onWindow(window, QLatin1String(name), [&window, settledCard, convId = convId] {
        window.showChatsTab();
        window.showConversation(convId);
        TestPeer::waitFor([settledCard] { return settledCard() != nullptr; }, 5000);
      }, true, Expect{QStringLiteral("a settled card"), settledCard});
    }
    window.showConversation(kFitChat);
  }

  // The side pane's search for a friend's name: the friend, and the message that names him.
  void sideSearch(MainWindow& window) {
    SidePaneSearch* search = window.sidePaneSearch();
    onWindow(window, QStringLiteral("side_search"), [&] {
      window.showChatsTab();
      search->openSearch();
      search->setSearchText(QStringLiteral("Ben"));
      TestPeer::waitFor([search] { return search->messageList()->isVisible(); }, 3000);
    }, true, Expect{QStringLiteral("the messages found"), [search]() -> QWidget* { return search->messageList(); }});
    search->setSearchText(QString());
    search->closeSearchIfEmpty();
  }

  // The tabs' lists as a window at its least width shows them in place of their pages, where the
  // tab's navigation brings them; the pages themselves are measured at that width above.
  void narrowLists(MainWindow& window) {
    const std::pair<const char*, std::function<void()>> lists[] = {
        {"narrow_contacts", [&window] { window.navButton(MainWindow::NavContacts)->click(); }},
        {"narrow_favorites", [&window] { window.navButton(MainWindow::NavFavorites)->click(); }},
        {"narrow_discover", [&window] { window.navButton(MainWindow::NavDiscover)->click(); }},
        {"narrow_files", [&window] { window.showFilesTab(); }},
        {"narrow_me", [&window] { window.showMePages(); }},
    };
    for (const auto& [name, show] : lists) {
      window.resize(window.minimumSize());
      settle();
      show();
      settle();
      if (!window.isListMode() || !window.sideStack()->isVisible()) {
        problems_.append(QStringLiteral("[%1 %2] cannot measure: the list never showed").arg(passName(), QLatin1String(name)));
        continue;
      }
      check(window, QLatin1String(name), {{"minimum", window.minimumSize()}});
    }
    window.resize(defaultSize_);
    window.showChatsTab();
    settle();
  }

  static constexpr int kDevicesSection = 2;

  void mePages(MainWindow& window) {
    constexpr int kVipSection = 8;
    const std::pair<const char*, int> sections[] = {{"me_profile", 0}, {"me_privacy", 1}, {"me_devices", kDevicesSection},
                                                    {"me_wallet", 5},  {"me_security", 6}, {"me_vip", kVipSection}};
    // The app lock on, so that its choices show on the security page.
    AppLock* lock = app_.locks()->appLock();
    EXPECT_TRUE(lock != nullptr && lock->setPasscode(QStringLiteral("258025")));
    // A plan of this visit shown: the page shown again asks anew and lets its earlier plans go, so
    // those of an earlier visit do not count.
    QList<QPointer<QWidget>> earlierPlans;
    const auto shownPlan = [&window, &earlierPlans]() -> QWidget* {
      for (QWidget* plan : window.findChildren<QWidget*>(QStringLiteral("vipPlan"))) {
        if (plan->isVisible() && !earlierPlans.contains(QPointer<QWidget>(plan))) return plan;
      }
      return nullptr;
    };
    for (const auto& [name, section] : sections) {
      onWindow(window, QLatin1String(name), [&window, this, shownPlan, &earlierPlans, section = section] {
        earlierPlans.clear();
        for (QWidget* plan : window.findChildren<QWidget*>(QStringLiteral("vipPlan"))) earlierPlans.append(plan);
        window.showMePages();
        app_.me()->side()->selectSection(section);
        // The plans and the devices come with the peer's answers.
        if (section == kVipSection) TestPeer::waitFor([shownPlan] { return shownPlan() != nullptr; }, 8000);
        // A loaded machine may answer late: the rows are awaited until they show.
        if (section == kDevicesSection) {
          TestPeer::waitFor([this] {
            QWidget* rows = lastDeviceRow();
            return rows != nullptr && rows->isVisible();
          }, 15000);
        }
      }, true, section == kVipSection       ? Expect{QStringLiteral("the plans"), shownPlan}
               : section == kDevicesSection ? Expect{QStringLiteral("the three devices"), [this]() -> QWidget* { return lastDeviceRow(); }}
                                            : Expect{});
    }
    if (lock != nullptr) lock->disable();
    // Friend permissions scrolled to their end, where the blocked users' rows show.
    onWindow(window, QStringLiteral("me_privacy_end"), [&window, this] {
      window.showMePages();
      app_.me()->side()->selectSection(1);
      settle();
      for (QScrollArea* area : app_.me()->detail()->findChildren<QScrollArea*>()) {
        if (area->isVisible()) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      }
    }, false);
    // The profile with its QR card shown, once the code's text has come.
    MeDetail* detail = app_.me()->detail();
    onWindow(window, QStringLiteral("me_profile_qr"), [&window, detail, this] {
      window.showMePages();
      app_.me()->side()->selectSection(0);
      detail->showMyQrCode();
      TestPeer::waitFor([detail] { return !detail->qrCard()->qrText().isEmpty(); }, 3000);
    }, true, Expect{QStringLiteral("the QR card with its code"), [detail]() -> QWidget* {
      return detail->qrCard()->qrText().isEmpty() ? nullptr : detail->qrCard();
    }});
    detail->qrContainer()->hide();
  }

  // The Me pages at the widths a window takes from its minimum to 1400 px: nothing cut (German's
  // long questions beside their choices in a wide window), each open list over the card its
  // drop-down stands in, and the pane's own colour around the card, without a band of the window's.
  void meWidths(MainWindow& window) {
    constexpr int kSecuritySection = 6;
    const std::pair<const char*, int> sections[] = {
        {"me_profile", 0}, {"me_privacy", 1}, {"me_devices", kDevicesSection}, {"me_security", kSecuritySection}};
    const int minimum = window.minimumSize().width();
    for (const auto& [name, section] : sections) {
      window.resize(defaultSize_);
      window.showMePages();
      app_.me()->side()->selectSection(section);
      settle();
      for (const int width : {minimum, defaultSize_.width(), 1000, 1400}) {
        window.resize(width, defaultSize_.height());
        settle();
        QStringList found = windowColourInPane(window);
        // The minimum and default sizes are measured with the rest of the walk, the side column too.
        if (width > defaultSize_.width()) found += unfitTexts(*app_.me()->detail(), context_);
        if (width == 1400) found += listsOutsideTheirCard(window);
        for (const QString& problem : std::as_const(found))
          problems_.append(QStringLiteral("[%1 %2 at %3 px] ").arg(passName(), QLatin1String(name)).arg(width) + problem);
        if (pass_.pictures && width == 1400) screenOf(window).save(picturePath(QLatin1String(name), "wide"));
      }
    }
    window.resize(defaultSize_);
  }

  // The window's own colour (the frame around the panes) where the Me pane shows a page: a band
  // around the page's card reads as a gap in the pane.
  QStringList windowColourInPane(MainWindow& window) const {
    QWidget* pane = app_.me()->detail();
    if (pane == nullptr || !pane->isVisible()) return {QStringLiteral("cannot measure the pane's colour: the Me pane is not shown")};
    const QImage shown = window.grab().toImage();
    const qreal ratio = window.width() > 0 ? qreal(shown.width()) / window.width() : 1.0;
    const QColor frame = themeColor(pass_.dark).navBarBg;
    const QRect area(pane->mapTo(&window, QPoint()), pane->size());
    // Within the pane from its edges on, clear of its rounded corners.
    constexpr int kEdge = 2;
    constexpr int kCorner = 14;
    constexpr int kStep = 6;
    // A scroll bar fading in or out passes through greys of its own.
    QList<QRect> bars;
    for (const QScrollBar* bar : pane->findChildren<QScrollBar*>()) {
      if (bar->isVisible()) bars.append(QRect(bar->mapTo(&window, QPoint()), bar->size()));
    }
    const auto inCorner = [&area, &bars](int x, int y) {
      if (std::any_of(bars.begin(), bars.end(), [x, y](const QRect& bar) { return bar.contains(x, y); })) return true;
      return (x < area.left() + kCorner || x > area.right() - kCorner) && (y < area.top() + kCorner || y > area.bottom() - kCorner);
    };
    int points = 0;
    int framed = 0;
    QPoint first;
    for (int y = area.top() + kEdge; y < area.bottom() - kEdge; y += kStep) {
      for (int x = area.left() + kEdge; x < area.right() - kEdge; x += kStep) {
        if (inCorner(x, y)) continue;
        ++points;
        const QColor colour = shown.pixelColor(QPointF(x * ratio, y * ratio).toPoint());
        if (std::abs(colour.red() - frame.red()) > 2 || std::abs(colour.green() - frame.green()) > 2 ||
            std::abs(colour.blue() - frame.blue()) > 2)
          continue;
        if (framed++ == 0) first = QPoint(x, y) - area.topLeft();
      }
    }
    // A few points may meet the edge of a control drawn near that grey; a band meets one in a
    // hundred and more (a strip of 12 px along the top of the widest pane).
    if (framed * 100 < points) return {};
    return {QStringLiteral("the window's colour %1 shows in the pane around the page: %2 of %3 points, the first at %4,%5 of the pane")
                .arg(frame.name())
                .arg(framed)
                .arg(points)
                .arg(first.x())
                .arg(first.y())};
  }

  // Each shown drop-down of the Me pane that stands in a card opens its list over that card. A
  // list opens within its screen: a window wider than the test's screen is moved along so that the
  // card stands on it, as a person's wide window stands on a wide screen.
  QStringList listsOutsideTheirCard(MainWindow& window) const {
    QStringList found;
    const QPoint home = window.pos();
    for (QComboBox* combo : app_.me()->detail()->findChildren<QComboBox*>()) {
      if (!combo->isVisible() || combo->count() == 0) continue;
      QWidget* card = combo->parentWidget();
      while (card != nullptr && card->objectName() != QLatin1String("contactCard")) card = card->parentWidget();
      if (card == nullptr) continue;
      if (QScreen* screen = window.screen()) {
        const QRect room = screen->availableGeometry();
        const int past = card->mapToGlobal(QPoint(card->width(), 0)).x() - room.right();
        if (past > 0) window.move(window.pos() - QPoint(past + 8, 0));
        settle();
      }
      combo->showPopup();
      settle();
      const QRect list = combo->view()->window()->frameGeometry();
      const QRect over(card->mapToGlobal(QPoint()), card->size());
      if (list.left() < over.left() || list.right() > over.right())
        found.append(QStringLiteral("open list of drop-down %1 runs past its card: %2..%3, the card %4..%5 at %6")
                         .arg(quotedText(combo->currentText()))
                         .arg(list.left())
                         .arg(list.right())
                         .arg(over.left())
                         .arg(over.right())
                         .arg(widgetPath(combo)));
      combo->hidePopup();
      window.move(home);
      settle();
    }
    return found;
  }

  // The devices' rows, once all three have come.
  QWidget* lastDeviceRow() const {
    ActionRowList* rows = app_.me()->detail()->deviceList();
    return rows->model() != nullptr && rows->model()->rowCount() == 3 ? rows : nullptr;
  }

  // The side pane widened by its handle: the own card's name then shows whole.
  void wideSide(MainWindow& window) {
    auto* splitter = window.findChild<QSplitter*>(QStringLiteral("mainSplitter"));
    const QList<int> before = splitter->sizes();
    // The pane then is narrower than a long own name: its field shows the name's start and scrolls,
    // as it does while the user types it; the pane itself must not scroll sideways.
    const QStringList typed = context_.userTexts;
    context_.userTexts.append(names_.self);
    onWindow(window, QStringLiteral("me_wide_side"), [&] {
      window.showMePages();
      app_.me()->side()->selectSection(0);
      const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
      splitter->setSizes({360, total - 360});
    }, false);
    context_.userTexts = typed;
    splitter->setSizes(before);
  }

  void settingsWindow() {
    SettingsWindow* settings = app_.me()->settingsWindow();
    for (int tab = 0; tab < SettingsWindow::kTabCount; ++tab) {
      settings->openTab(tab);
      onOwnWindow(*settings, QStringLiteral("settings_%1").arg(tab));
      auto* shortcuts = settings->findChild<ShortcutsSection*>();
      if (shortcuts == nullptr || !shortcuts->isVisible()) continue;
      // Every note the shortcut rows can show: a shortcut another program holds (as the controller
      // reports a failed registration), one the system cannot take, a lock key it cannot take.
      app_.me()->setHotkeysRegistered(false, true);
      shortcuts->applyHotkey(HotkeyAction::ToggleWindow, QKeySequence(Qt::Key_A));
      shortcuts->applyLockKey(QKeySequence(Qt::Key_A));
      onOwnWindow(*settings, QStringLiteral("settings_%1_notes").arg(tab));
      app_.me()->setHotkeysRegistered(true, true);
      shortcuts->applyHotkey(HotkeyAction::ToggleWindow, shortcuts->hotkeyEdit(HotkeyAction::ToggleWindow)->keySequence());
      shortcuts->applyLockKey(shortcuts->lockKeyEdit()->keySequence());
    }
    settings->hide();
  }

  // A dialog a page opens: `show` brings the page up and gives the window it is on, `open` opens the
  // dialog as the page's own button or menu does (it may run the dialog's own loop).
  struct PageDialog {
    QString page;
    QString dialog;
    std::function<QWidget&()> show;
    std::function<void()> open;
  };

  // Each page measured again after each dialog it opens has closed. Not here, for want of what the
  // fixture can give: the block confirmation is no dialog (the card's button asks in place), nor is
  // the password change (a form on the security page); the call windows and viewers open from
  // chats and files as windows of their own, not over a page. The composer's emoji panel is not
  // here either: a click on its button, found by its tool tip, opened nothing in this fixture, so it
  // is measured only on its own (popups()).
  void pagesAfterTheirDialogs(MainWindow& window) {
    const auto chat = [&window](const QString& convId) -> QWidget& {
      window.showChatsTab();
      window.showConversation(convId);
      return window;
    };
    const auto me = [this, &window](int section) -> QWidget& {
      window.showMePages();
      app_.me()->side()->selectSection(section);
      return window;
    };
    const auto contact = [this, &window]() -> QWidget& {
      window.showContactsTab();
      app_.people()->showContact(kFitFriend);
      return window;
    };
    ChatPanel* panel = window.chatPanel();
    ChatBinder* binder = app_.account()->chatBinder();
    // A message of the chat the server numbered, as a row's menu acts on.
    const auto numberedMessage = [panel]() {
      const QStringList keys = panel->messageList()->rowKeys();
      for (auto key = keys.crbegin(); key != keys.crend(); ++key) {
        if (panel->messageList()->seqOfKey(*key) > 0) return *key;
      }
      return QString();
    };
    const QString report = galleryDir() + QStringLiteral("/quarterly report.pdf");
    if (QFile file(report); file.open(QIODevice::WriteOnly)) file.write("%PDF-1.4\n");
    constexpr int kWalletSection = 5;
    constexpr int kSecuritySection = 6;
    WalletPage* wallet = app_.me()->detail()->walletPage();
    SecurityPage* security = app_.me()->detail()->securityPage();
    const QList<PageDialog> rows{
        {QStringLiteral("chat"), QStringLiteral("coin_transfer"), [chat]() -> QWidget& { return chat(kFitChat); },
         [panel] { emit panel->coinRequested(kFitChat, false); }},
        {QStringLiteral("chat"), QStringLiteral("forward"), [chat]() -> QWidget& { return chat(kFitChat); },
         [binder, panel] { (void)binder->chooseForwardTargets(panel, 1); }},
        {QStringLiteral("chat"), QStringLiteral("send_files"), [chat]() -> QWidget& { return chat(kFitChat); },
         [panel, report] { panel->sendFilesConfirmed({report}); }},
        {QStringLiteral("chat"), QStringLiteral("remind"), [chat]() -> QWidget& { return chat(kFitChat); },
         [binder, panel, numberedMessage] { binder->onRemindRequested(panel, numberedMessage(), true); }},
        {QStringLiteral("chat"), QStringLiteral("read_members"), [chat]() -> QWidget& { return chat(kFitChat); },
         [binder, panel, numberedMessage] { binder->showReadMembers(panel, numberedMessage()); }},
        {QStringLiteral("group_chat"), QStringLiteral("coin_red_packet"), [chat]() -> QWidget& { return chat(kFitGroup); },
         [panel] { emit panel->coinRequested(kFitGroup, true); }},
        {QStringLiteral("group_chat"), QStringLiteral("red_packet"), [chat]() -> QWidget& { return chat(kFitGroup); },
         [this, panel] { app_.coins()->showRedPacketDialog(panel, *fitRedPacketInfo(names_), QString()); }},
        {QStringLiteral("chats"), QStringLiteral("folder_edit"), [chat]() -> QWidget& { return chat(kFitChat); },
         [&window] { window.editFolder(QString(), kFitChat); }},
        {QStringLiteral("chats"), QStringLiteral("member_picker"), [chat]() -> QWidget& { return chat(kFitChat); },
         [&window] { emit window.createGroupRequested(); }},
        {QStringLiteral("chats"), QStringLiteral("oauth"), [chat]() -> QWidget& { return chat(kFitChat); },
         [this] { app_.oauth()->openOAuthDialog(OAuthRequest{QStringLiteral("app1"), QStringLiteral("https://example.com/back"), QString()}); }},
        {QStringLiteral("chats"), QStringLiteral("my_profile_card"), [chat]() -> QWidget& { return chat(kFitChat); },
         [this] { app_.people()->showMyProfileCard(); }},
        {QStringLiteral("channel_search"), QStringLiteral("channel_create"),
         [this, &window]() -> QWidget& {
           window.showDiscoverTab();
           app_.people()->discoverTab()->side()->setCurrentRow(1);
           return window;
         },
         [&window] { emit window.createChannelRequested(); }},
        {QStringLiteral("contact"), QStringLiteral("report"), contact,
         [this] { emit app_.people()->contactDetail()->reportRequested(kFitFriend); }},
        {QStringLiteral("contact"), QStringLiteral("contact_manager"), contact,
         [this] { emit app_.people()->contactList()->manageRequested(); }},
        {QStringLiteral("favorites"), QStringLiteral("note_editor"),
         [&window]() -> QWidget& {
           window.showFavoritesTab();
           return window;
         },
         [this] { app_.notes()->openNoteEditor(0); }},
        {QStringLiteral("me_wallet"), QStringLiteral("coin_recharge"), [me]() -> QWidget& { return me(kWalletSection); },
         [wallet] { wallet->openForm(CoinForm::Recharge); }},
        {QStringLiteral("me_wallet"), QStringLiteral("coin_withdraw"), [me]() -> QWidget& { return me(kWalletSection); },
         [wallet] { wallet->openForm(CoinForm::Withdraw); }},
        {QStringLiteral("me_wallet"), QStringLiteral("coin_pay_password"), [me]() -> QWidget& { return me(kWalletSection); },
         [wallet] { wallet->openForm(CoinForm::PayPassword); }},
        {QStringLiteral("me_wallet"), QStringLiteral("code_reset"), [me]() -> QWidget& { return me(kWalletSection); },
         [wallet] { wallet->openPayPasswordReset(); }},
        {QStringLiteral("me_wallet"), QStringLiteral("exchange"), [me]() -> QWidget& { return me(kWalletSection); },
         [wallet] { wallet->openExchange(); }},
        {QStringLiteral("me_wallet"), QStringLiteral("cash_orders"), [me]() -> QWidget& { return me(kWalletSection); },
         [wallet] { wallet->openCashOrders(); }},
        {QStringLiteral("me_security"), QStringLiteral("bind_email"), [me]() -> QWidget& { return me(kSecuritySection); },
         [security] { security->openBindDialog(1); }},
        {QStringLiteral("me_security"), QStringLiteral("chat_lock_reset"), [me]() -> QWidget& { return me(kSecuritySection); },
         [security] { security->chatLockSection()->openReset(); }},
        {QStringLiteral("settings_0"), QStringLiteral("storage_manage"),
         [this]() -> QWidget& {
           SettingsWindow* settings = app_.me()->settingsWindow();
           settings->openTab(0);
           return *settings;
         },
         [this] { app_.me()->detail()->storageSection()->openManageDialog(); }},
    };
    QString shownPage;
    for (const PageDialog& row : rows) {
      window.resize(defaultSize_);
      QWidget& page = row.show();
      settle();
      // A page shown anew asks the peer again (the wallet its ledger): its answers are in before
      // the page is measured, or they would count as the dialog's doing.
      if (row.page != shownPage) {
        TestPeer::waitFor([] { return false; }, 300);
        settle();
        shownPage = row.page;
      }
      afterDialog(page, row.page + QStringLiteral(", ") + row.dialog, [&row]() -> QWidget* {
        row.open();
        return nullptr;
      });
    }
    app_.me()->settingsWindow()->hide();
    app_.notes()->closeNoteEditors();
  }

  // Popups over the main window: the emoji panel, the own profile card.
  void popups(MainWindow& window) {
    window.showChatsTab();
    window.showConversation(kFitChat);
    auto* emoji = new EmojiPanel(i18n_, window.chatPanel(), true);
    emoji->setAttribute(Qt::WA_DeleteOnClose);
    emoji->show();
    onOwnWindow(*emoji, QStringLiteral("emoji_panel"));
    emoji->close();
    app_.people()->showMyProfileCard();
    QWidget* card = app_.people()->myProfileCard();
    if (showedUp(card, QStringLiteral("my_profile_card"), QStringLiteral("the own profile card"))) {
      placed(*card, window.navAvatar(), window, QStringLiteral("my_profile_card"), QStringLiteral("the own profile card"));
      onOwnWindow(*card, QStringLiteral("my_profile_card"));
      card->hide();
    }
    emit app_.people()->contactList()->manageRequested();
    QWidget* manager = app_.people()->contactManager();
    if (showedUp(manager, QStringLiteral("contact_manager"), QStringLiteral("the contact manager"))) {
      onOwnWindow(*manager, QStringLiteral("contact_manager"));
      manager->hide();
    }
  }

  // Whether a window the walk opened shows; one that does not is reported, never passed.
  bool showedUp(const QWidget* window, const QString& page, const QString& what) {
    if (window != nullptr && window->isVisible()) return true;
    problems_.append(QStringLiteral("[%1 %2] cannot measure: %3 never showed").arg(passName(), page, what));
    return false;
  }

  void placed(const QWidget& popup, const QWidget* button, const QWidget& window, const QString& page, const QString& what) {
    const QString problem = popupPlacementProblem(popup, button, window, what);
    if (!problem.isEmpty()) problems_.append(QStringLiteral("[%1 %2] ").arg(passName(), page) + problem);
  }

  // The menus and popups the main window's buttons open, and the Qt dialogs its pages open: each
  // opens where its button leads, within the main window's screen, and is drawn in the theme that
  // holds now (after a switch too: a list, menu or dialog made before it is redrawn).
  void buttonPopups(MainWindow& window) {
    window.resize(defaultSize_);
    window.showChatsTab();
    window.showConversation(kFitChat);
    settle();
    ChatPanel* panel = window.chatPanel();
    const auto toolTipped = [panel](const QString& key, const I18n& texts) -> QAbstractButton* {
      const QString tip = texts.tr(key);
      for (QAbstractButton* button : panel->findChildren<QAbstractButton*>()) {
        if (button->toolTip() == tip && button->isVisible()) return button;
      }
      return nullptr;
    };
    const auto click = [](QAbstractButton* button) { return [button] { if (button) button->click(); }; };
    struct Opener {
      QString what;
      QAbstractButton* button;  // none: opened at a point or by the page itself
      std::function<void()> open;
      bool placedByButton = true;
    };
    QAbstractButton* more = window.navButton(MainWindow::NavMore);
    QAbstractButton* chatMore = toolTipped(QStringLiteral("chat.more"), i18n_);
    QAbstractButton* file = toolTipped(QStringLiteral("chat.send_file"), i18n_);
    auto* importButton = panel->findChild<QAbstractButton*>(QStringLiteral("chatImportButton"));
    const QList<Opener> openers{
        {QStringLiteral("the main menu"), more, click(more)},
        {QStringLiteral("the phone menu"), window.deviceButton(), click(window.deviceButton())},
        {QStringLiteral("the plus menu"), window.plusButton(), click(window.plusButton())},
        {QStringLiteral("the chat's more menu"), chatMore, click(chatMore)},
        {QStringLiteral("the chat's import menu"), importButton, click(importButton)},
        {QStringLiteral("the conversation list's context menu"), nullptr, [&window] {
           ConversationList* list = window.conversationList();
           if (list->count() == 0) return;
           const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());
           // Where the pointer is, as after a right click there.
           QCursor::setPos(at);
           window.showConversationMenu(kFitChat, at);
         }, false},
        {QStringLiteral("the send-file dialog"), file, click(file), false},
        {QStringLiteral("the logout confirmation"), nullptr, [&window] { window.confirmLogout(&window); }, false},
        {QStringLiteral("the feedback dialog"), nullptr, [&window] { window.showFeedback(); }, false},
    };
    for (const Opener& opener : openers) {
      if (opener.button == nullptr && opener.placedByButton) {
        problems_.append(QStringLiteral("[%1 popups] cannot measure %2: its button is not shown").arg(passName(), opener.what));
        continue;
      }
      whileOpen(window, opener.what, opener.open, [&](QWidget& popup) {
        if (popup.windowType() == Qt::Popup) placed(popup, opener.placedByButton ? opener.button : nullptr, window, QStringLiteral("popups"), opener.what);
        if (!pass_.dark) return;
        const QString light = lightInDark(popup);
        if (!light.isEmpty()) problems_.append(QStringLiteral("[%1 popups] %2: ").arg(passName(), opener.what) + light);
        // A dialog's own drop-downs (the file dialog's folder and type) open dark too.
        if (popup.windowType() != Qt::Popup) {
          for (const QString& problem : openListProblems(popup, surfaces_))
            problems_.append(QStringLiteral("[%1 popups] %2: ").arg(passName(), opener.what) + problem);
        }
      });
    }
  }

  // Opens what `open` opens (a menu's own loop included), measures the window that newly shows with
  // `measure` once it is laid out, and closes it as Escape would.
  void whileOpen(QWidget& window, const QString& what, const std::function<void()>& open, const std::function<void(QWidget&)>& measure) {
    settle();
    QList<QWidget*> shownBefore;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible()) shownBefore.append(top);
    }
    QPointer<QWidget> popup;
    bool seen = false;  // measured; it may delete itself once closed
    bool closed = false;
    int ticks = 0;
    QTimer closer;
    closer.setInterval(30);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (popup.isNull()) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (top == &window || shownBefore.contains(top) || !top->isVisible() || top->windowType() == Qt::ToolTip) continue;
          popup = top;
          break;
        }
      }
      if (popup.isNull() || ++ticks < 4) return;
      closer.stop();
      seen = true;
      measure(*popup);
      if (auto* box = qobject_cast<QDialog*>(popup.data())) {
        box->reject();
      } else {
        popup->close();
      }
      closed = true;
    });
    closer.start();
    open();
    TestPeer::waitFor([&] { return closed; }, 5000);
    closer.stop();
    if (!seen) {
      QStringList windows;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) windows.append(widgetPath(top));
      }
      problems_.append(QStringLiteral("[%1 popups] cannot measure %2: it never opened (shown: %3)").arg(passName(), what, windows.join(QStringLiteral(", "))));
    }
    settle();
  }

  // The dialogs a signed-in user opens, each at the size it opens with.
  void dialogs(MainWindow& window) {
    const I18n& texts = i18n_;
    const auto info = fitRedPacketInfo(names_);
    dialog(QStringLiteral("red_packet"), new RedPacketDialog(*info, texts.errorText(5003), texts, &window));
    const std::pair<CoinForm, const char*> forms[] = {{CoinForm::Transfer, "coin_transfer"}, {CoinForm::RedPacket, "coin_red_packet"},
                                                      {CoinForm::Recharge, "coin_recharge"}, {CoinForm::Withdraw, "coin_withdraw"},
                                                      {CoinForm::PayPassword, "coin_pay_password"}};
    for (const auto& [kind, name] : forms) {
      auto* form = new CoinFormDialog(kind, texts, kind == CoinForm::RedPacket ? kFitGroup : kFitChat, &window);
      form->setHasPayPassword(true);
      if (kind == CoinForm::Transfer) form->setTargetName(names_.chatFriend);
      if (kind == CoinForm::Withdraw) form->fail(texts.errorText(5004), true);
      dialog(QLatin1String(name), form);
    }
    dialog(QStringLiteral("exchange"), new ExchangeDialog(app_.coins()->coinOps(), texts, &window));
    dialog(QStringLiteral("cash_orders"), new CashOrdersDialog(app_.coins()->coinOps(), texts, &window));
    dialog(QStringLiteral("forward"), new ForwardDialog(texts, app_.chats()->history()->forwardTargets(), 1, &window));
    dialog(QStringLiteral("remind"), new RemindDialog(texts, QDateTime::currentDateTime(), &window));
    dialog(QStringLiteral("report"), new ReportDialog(texts, ReportRules{}, &window));
    dialog(QStringLiteral("read_members"), new ReadMembersDialog(texts, &window));
    dialog(QStringLiteral("send_files"), new SendFilesDialog(names_.chatFriend, {QStringLiteral("/tmp/quarterly report.pdf")}, QImage(), texts, &window));
    dialog(QStringLiteral("folder_edit"), new FolderEditDialog(ConvFolder{}, texts, &window));
    dialog(QStringLiteral("channel_create"), new ChannelCreateDialog(texts, &window));
    const QList<PickerEntry> people{{QStringLiteral("20002"), names_.chatFriend, QString(), QString()},
                                    {QStringLiteral("20003"), names_.thirdFriend, QString(), QString()}};
    dialog(QStringLiteral("member_picker"), new MemberPickerDialog(texts, texts.tr(QStringLiteral("group.create")), people, {}, 2, &window));
    dialog(QStringLiteral("oauth"), new OAuthDialog(*app_.seams().oauthClient, OAuthRequest{QStringLiteral("app1"), QStringLiteral("https://example.com/back"), QString()}, texts, &window));
    dialog(QStringLiteral("bind_email"), new BindContactDialog(app_.api(), texts, 1, QString(), &window));
    dialog(QStringLiteral("code_reset"), new CodeResetDialog(texts.tr(QStringLiteral("coin.forgot_pay_password")), QStringLiteral("ada@example.com"), texts, &window));
    // With a picture chosen, so that its line shows.
    MomentComposeDialog* compose = app_.moments()->composeMoment();
    if (showedUp(compose, QStringLiteral("moment_compose"), QStringLiteral("the moment composer"))) {
      QImage picture(64, 48, QImage::Format_RGB32);
      picture.fill(QColor(0xE0, 0x8A, 0x2F));
      const QString path = galleryDir() + QStringLiteral("/small.png");
      picture.save(path);
      compose->addMedia({path});
      dialog(QStringLiteral("moment_compose"), compose);
    }
    // The moments' notices, a Latin and an Arabic comment among them, once the peer's answer is in.
    QPointer<QDialog> notices = app_.moments()->showMomentNotices();
    if (showedUp(notices, QStringLiteral("moment_notices"), QStringLiteral("the moments' notices"))) {
      const QString loading = i18n_.tr(QStringLiteral("common.loading"));
      auto* list = notices->findChild<QListWidget*>();
      TestPeer::waitFor([list, loading] { return list != nullptr && list->count() > 0 && list->item(0)->text() != loading; }, 5000);
      onOwnWindow(*notices, QStringLiteral("moment_notices"));
      delete notices.data();
    }
    StorageSection* storage = app_.me()->detail()->storageSection();
    storage->openManageDialog();
    QDialog* manage = storage->manageDialog();
    if (showedUp(manage, QStringLiteral("storage_manage"), QStringLiteral("the storage dialog"))) {
      onOwnWindow(*manage, QStringLiteral("storage_manage"));
      manage->hide();
    }
    app_.notes()->openNoteEditor(0);
    NoteEditorWindow* editor = app_.notes()->noteEditors().value(0);
    if (showedUp(editor, QStringLiteral("note_editor"), QStringLiteral("the note editor"))) onOwnWindow(*editor, QStringLiteral("note_editor"));
    app_.notes()->closeNoteEditors();
  }

  // The call windows as an incoming call rings them.
  void callWindows() {
    frames_.notify("call_invite", R"({"call_id":"in1","caller_id":"20002","callee_id":"10001","media":"video","state":"ringing"})");
    TestPeer::waitFor([this] { return app_.calls()->callWindow()->isVisible(); }, 3000);
    if (showedUp(app_.calls()->callWindow(), QStringLiteral("call_incoming"), QStringLiteral("the call window")))
      onOwnWindow(*app_.calls()->callWindow(), QStringLiteral("call_incoming"));
    // Ended, so that the group's call is not refused as a second one.
    frames_.notify("call_ended", R"({"call_id":"in1","caller_id":"20002","callee_id":"10001","media":"video","state":"ended"})");
    TestPeer::waitFor([this] { return !app_.calls()->hasActiveCall(); }, 3000);
    app_.calls()->callController()->dropCurrentCall();
    app_.calls()->callWindow()->hide();
    frames_.notify(
        "group_call_invite",
        R"({"call":{"call_id":"gc1","group_id":"77","media":"voice","state":"active","participants":[{"user_id":"20002"}],)"
        R"("invited":["10001"]},"inviter_id":"20002"})");
    TestPeer::waitFor([this] { return app_.calls()->groupCallWindow()->isVisible(); }, 3000);
    if (showedUp(app_.calls()->groupCallWindow(), QStringLiteral("group_call_incoming"), QStringLiteral("the group call window")))
      onOwnWindow(*app_.calls()->groupCallWindow(), QStringLiteral("group_call_incoming"));
    // Answered elsewhere, so that a later walk of the same account rings anew.
    frames_.notify("group_call_handled", R"({"call_id":"gc1","state":"declined"})");
    TestPeer::waitFor([this] { return !app_.calls()->groupCallWindow()->isVisible(); }, 3000);
    app_.calls()->groupCallWindow()->hide();
  }

  void viewers(MainWindow& window) {
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(0x2F, 0x6B, 0xFF));
    const QString path = galleryDir() + QStringLiteral("/fit_viewer_picture.png");
    picture.save(path);
    auto* images = new ImageViewer(i18n_, nullptr);
    // As the program opens it: with text extraction offered.
    images->setExtractTextEnabled(true);
    images->setImages({{QStringLiteral("beach.png"), path, QString()}}, 0);
    ownWindow(QStringLiteral("image_viewer"), images);
    auto* document = new DocViewer(i18n_, &window);
    document->showMessage(i18n_.errorText(5003), true);
    ownWindow(QStringLiteral("document_viewer"), document);
    ownWindow(QStringLiteral("video_window"), new VideoWindow(i18n_, nullptr));
    auto* ocr = new OcrResultWindow(picture, i18n_, &window);
    ocr->start();
    ownWindow(QStringLiteral("ocr_window"), ocr);
  }

  void dialog(const QString& page, QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    ownWindow(page, dialog);
  }

  // Shows a window of its own, checks it and deletes it.
  void ownWindow(const QString& page, QWidget* window) {
    window->show();
    onOwnWindow(*window, page);
    delete window;
  }

  // The main window at its default and minimum size (or the default alone) showing what `show`
  // opens; `content` is what the page is there to show, once the peer's answers are in.
  void onWindow(MainWindow& window, const QString& page, const std::function<void()>& show, bool minimum = true,
                const Expect& content = {}) {
    window.resize(defaultSize_);
    show();
    settle();
    if (content.widget) {
      QWidget* shown = content.widget();
      if (shown == nullptr || !shown->isVisible())
        problems_.append(QStringLiteral("[%1 %2] cannot measure: %3 never showed").arg(passName(), page, content.what));
    }
    QList<std::pair<const char*, QSize>> sizes{{"default", defaultSize_}};
    if (minimum) sizes.append({"minimum", window.minimumSize()});
    check(window, page, sizes);
  }

  // The page once a dialog it opened has closed: laid out as before, and every text still fitting.
  // The dialog is the window that newly shows (or what `open` gives); it is closed as its cancel
  // button closes it, from a timer, so that a dialog running its own loop is closed from within it.
  void afterDialog(QWidget& window, const QString& page, const std::function<QWidget*()>& open) {
    settle();
    const QString where = QStringLiteral("[%1 %2 after its dialog closed] ").arg(passName(), page);
    QList<QWidget*> shownBefore;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible()) shownBefore.append(top);
    }
    const LayoutSnapshot snapshot(window);
    QPointer<QWidget> dialog;
    bool seen = false;
    bool closed = false;
    int shownTicks = 0;
    QTimer closer;
    closer.setInterval(30);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (dialog.isNull()) dialog = newlyShownWindow(shownBefore, &window);
      if (dialog.isNull() || !dialog->isVisible()) return;
      seen = true;
      // A few turns of its loop, so that it is laid out and shown as a person sees it.
      if (++shownTicks < 4) return;
      closer.stop();
      if (auto* box = qobject_cast<QDialog*>(dialog.data())) {
        box->reject();
      } else {
        dialog->close();
      }
      closed = true;
    });
    closer.start();
    if (QWidget* given = open(); given != nullptr && dialog.isNull()) dialog = given;
    TestPeer::waitFor([&] { return closed; }, 5000);
    closer.stop();
    if (!seen) {
      problems_.append(where + QStringLiteral("cannot measure: the dialog never opened"));
      return;
    }
    if (!closed) {
      problems_.append(where + QStringLiteral("cannot measure: the dialog never closed"));
      return;
    }
    settle();
    for (const QString& change : snapshot.changes(window)) problems_.append(where + change);
    for (const QString& problem : unfitTexts(window, context_)) problems_.append(where + problem);
  }

  // A window or dialog that shows now and did not before; tool tips do not count.
  static QWidget* newlyShownWindow(const QList<QWidget*>& shownBefore, const QWidget* page) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top == page || shownBefore.contains(top) || !top->isVisible()) continue;
      if (top->windowType() == Qt::ToolTip || qobject_cast<QMenu*>(top) != nullptr) continue;
      return top;
    }
    return nullptr;
  }

  // A window of its own at the size it opens with, whatever the main window's size.
  void onOwnWindow(QWidget& window, const QString& page) {
    settle();
    check(window, page, {{"default", window.size()}});
  }

  void check(QWidget& window, const QString& page, const QList<std::pair<const char*, QSize>>& sizes) {
    for (const auto& [name, size] : sizes) {
      window.resize(size);
      settle();
      const bool atDefault = QLatin1String(name) == QLatin1String("default");
      const QString where = QStringLiteral("[%1 %2 %3] ").arg(passName(), page, QLatin1String(name));
      QStringList found = unfitTexts(window, context_);
      // The picture and the texts painted at one moment, so that each run is read where it shows.
      const QImage shot = atDefault ? window.grab().toImage() : QImage();
      // What widgets paint themselves: cut where nothing reaches it, drawn over other text, laid out
      // against its own direction; a widget the fit check already found cut is not named twice.
      const QList<PaintedText> painted = paintedTexts(window);
      for (const QString& cut : cutPaintedTexts(painted)) {
        const QString path = cut.section(QStringLiteral(" at "), -1);
        if (!std::any_of(found.cbegin(), found.cend(), [&path](const QString& line) { return line.endsWith(QStringLiteral(" at ") + path); }))
          found.append(cut);
      }
      found += overlappingPaintedTexts(painted);
      found += misdirectedPaintedLines(painted);
      found += rowOrderProblems(window);
      if (window.layoutDirection() == Qt::RightToLeft) found += rightToLeftProblems(window);
      if (atDefault) noteDigits(window, page);
      if (latinScript(pass_.language)) found += cjkPunctuationProblems(window, context_.userTexts);
      if (pass_.dark) {
        // A QR code's card is white in both themes: a code reads only on a light ground.
        QList<const QWidget*> meantLight;
        for (const MyQrCard* card : window.findChildren<MyQrCard*>()) meantLight.append(card);
        const QString light = lightInDark(window, meantLight);
        if (!light.isEmpty()) found.append(light + QStringLiteral(" at ") + widgetPath(&window));
      }
      // Open lists and the colours of texts do not change with the window's size: measured once,
      // pictured where pictures are.
      if (atDefault) {
        // Every label and button of every page reads at 4.5:1 (3:1 when large) on its own ground, and
        // so does every text a list, field, drop-down, tab bar or card paints itself.
        found += lowContrastTexts(window, shot);
        found += lowContrastPaintedTexts(painted, window, shot);
        found += openListProblems(window, surfaces_, [&](QComboBox& combo) {
          if (!pass_.pictures) return;
          const QString which = combo.objectName().isEmpty()
                                    ? QString::number(window.findChildren<QComboBox*>().indexOf(&combo))
                                    : combo.objectName();
          screenOf(window).save(picturePath(page + QStringLiteral("_list_") + which, name));
        });
      }
      for (const QString& problem : std::as_const(found)) problems_.append(where + problem);
      if (!pass_.pictures) continue;
      if (!pass_.allSizes && !atDefault) continue;
      screenOf(window).save(picturePath(page, name));
    }
  }

  // The language, and the theme where it is the dark one.
  [[nodiscard]] QString passName() const {
    if (pass_.switched) return pass_.language + QStringLiteral(" dark after a switch");
    QString name = pass_.dark ? pass_.language + QStringLiteral(" dark") : pass_.language;
    switch (pass_.sections) {
      case FitSections::Loading: return name + QStringLiteral(" loading");
      case FitSections::Empty: return name + QStringLiteral(" empty");
      case FitSections::Failed: return name + QStringLiteral(" failed");
      case FitSections::Full: break;
    }
    return name;
  }

  // The digit systems the pass's pages write, by the pages that write each.
  void noteDigits(QWidget& window, const QString& page) {
    for (const QString& text : shownTexts(window)) {
      for (const QChar c : text) {
        if (!c.isDigit()) continue;
        const char32_t zero = c.unicode() - char32_t(c.digitValue());
        DigitUse& use = digits_[zero];
        if (!use.pages.contains(page)) use.pages.append(page);
        if (use.sample.isEmpty()) use.sample = text;
      }
    }
  }

  // A language writes its numbers, times and dates in one digit system on every page.
  void digitSystemProblems() {
    if (digits_.size() <= 1) return;
    for (auto use = digits_.cbegin(); use != digits_.cend(); ++use) {
      problems_.append(QStringLiteral("[%1] more than one digit system: digits from U+%2 on %3 (%4)")
                           .arg(passName(), QString::number(use.key(), 16), use->pages.join(QStringLiteral(", ")), quotedText(use->sample)));
    }
  }

  // The sections' state, where it is not the full one, follows the page's name.
  [[nodiscard]] QString picturePath(const QString& page, const char* size) const {
    QString shown = page;
    if (pass_.sections == FitSections::Loading) shown += QStringLiteral("_loading");
    if (pass_.sections == FitSections::Empty) shown += QStringLiteral("_empty");
    if (pass_.sections == FitSections::Failed) shown += QStringLiteral("_failed");
    return QStringLiteral("%1/fit_%2_%3_%4_%5.png")
        .arg(galleryDir(), shown, pass_.language, QLatin1String(size), pass_.dark ? QStringLiteral("dark") : QStringLiteral("light"));
  }

  // Lets layouts that change with their width (folding rows, wrapping forms) take a few passes.
  static void settle() {
    for (int pass = 0; pass < 4; ++pass) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
  }

  AppController& app_;
  const I18n& i18n_;
  testing::FramePeer& frames_;
  Pass pass_;
  FitNames names_;
  FitContext context_;
  ThemeSurfaces surfaces_;
  QSize defaultSize_;
  QStringList problems_;
  struct DigitUse {
    QStringList pages;
    QString sample;
  };
  QMap<char32_t, DigitUse> digits_;
};

class PagesFit : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The shortcut rows show as on a desktop that takes global shortcuts.
    ShortcutsSection::systemHotkeysAvailable = [] { return true; };
    // As the program does from its start: labels are plain text unless their code chose.
    PlainTextLabels::install();
    LeadingFields::install();
    ReadablePlaceholders::install();
    // The app lock's passcode is derived at test strength: the security page shows it switched on.
    AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
    routeRefresh(tokensJson("a2", "r2"));
  }
  void TearDown() override {
    ControllerTest::TearDown();
    ShortcutsSection::systemHotkeysAvailable = nullptr;
    AppLock::setKdfForTesting(std::nullopt);
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }

  // The state the peer answers sections in; a walk sets it once signed in.
  std::shared_ptr<FitSections> sections_ = std::make_shared<FitSections>(FitSections::Full);

  // Signs in in the pass's language and waits until the account's lists have arrived.
  // With a theme controller the account's settings choose the theme, as in the program.
  AppController& signIn(const Pass& pass, ThemeController* theme = nullptr) {
    EXPECT_TRUE(loadLanguage(i18n, pass.language));
    QApplication::setLayoutDirection(isRtlLanguage(i18n) ? Qt::RightToLeft : Qt::LeftToRight);
    const FitNames names = namesOf(pass.names);
    *sections_ = FitSections::Full;
    routeFitAccount(peer, names, sections_);
    EXPECT_TRUE(saveSession(store, makeSession("10001", names.self, "a", "r")));
    const int entries = mainEntries + 1;
    // Each set of names keeps its own data folder: names a walk of another set left in its caches
    // would show until the peer's answers replace them.
    AppControllerOptions options = this->options();
    options.dataDir = dir.filePath(QStringLiteral("data-") + names.key);
    AppController& app = makeController(options);
    if (theme != nullptr) setThemeController(theme);
    start();
    EXPECT_TRUE(waitMain(entries));
    EXPECT_TRUE(TestPeer::waitFor([this] {
      return engineHost() && engineHost()->engine() && engineHost()->engine()->connectionState() == ConnectionState::online;
    }, 8000));
    EXPECT_TRUE(TestPeer::waitFor([this] { return account() && account()->generalSettings() && account()->generalSettings()->isIdle(); }, 8000));
    // The consent's way back goes to a browser that takes it, as on a person's desktop; none starts here.
    seams().externalUrlOpener = [](const QUrl&) { return true; };
    MainWindow* window = mainWindow();
    EXPECT_TRUE(TestPeer::waitFor([&] {
      return window->conversationRows().size() == 3 && people()->newFriendsPanel() != nullptr &&
             !people()->friendRequests()->requests().isEmpty();
    }, 8000));
    return app;
  }
};

// Settings → General → Dark, with every window, popup and open list of the light walk still there.
QStringList switchToDark(AppController& app, ThemeController& theme, const Pass& pass) {
  const QString where = QStringLiteral("[%1 switch to dark] ").arg(pass.language);
  SettingsWindow* settings = app.me()->settingsWindow();
  settings->openTab(1);
  QComboBox* selector = nullptr;
  for (QComboBox* combo : settings->findChildren<QComboBox*>()) {
    if (combo->isVisible() && combo->findData(themePreferenceName(ThemePreference::Dark)) >= 0) selector = combo;
  }
  if (selector == nullptr) return {where + QStringLiteral("cannot measure: the theme choice never showed")};
  selector->setCurrentIndex(selector->findData(themePreferenceName(ThemePreference::Dark)));
  if (!TestPeer::waitFor([&theme] { return theme.isDark(); }, 8000)) return {where + QStringLiteral("cannot measure: the theme never turned dark")};
  settings->hide();
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  return {};
}

// Faults that another branch mends, reported here as known until that branch is merged; the lead
// clears this list then. Each names its fault and the problem lines it stands for (a regular
// expression). A listed fault that no longer shows in a whole run fails the sweep too, so the list
// cannot outlive its mend.
struct KnownFailure {
  const char* fault;
  const char* lines;
};
// A vector, not an array, as the list may be empty.
const std::vector<KnownFailure> kKnownFailuresUntilMerged{
    // What the lengthened languages show.
    // Names at their 32 characters.
    // Texts of one direction in a page of the other.
};

TEST_F(PagesFit, EveryPageShowsItsWholeTextsInEveryLanguage) {
  QStringList problems;
  for (const Pass& pass : passes()) {
    const ThemeScope theme(pass.dark);
    std::unique_ptr<ThemeController> live;
    if (pass.thenDark) {
      live = std::make_unique<ThemeController>();
      live->apply();
    }
    AppController& app = signIn(pass, live.get());
    ASSERT_NE(mainWindow(), nullptr);
    *sections_ = pass.sections;
    problems += Tour(app, i18n, frames, pass).run();
    if (live) {
      problems += switchToDark(app, *live, pass);
      Pass dark = pass;
      dark.dark = true;
      dark.switched = true;
      dark.thenDark = false;
      dark.afterDialogs = false;
      dark.allSizes = false;
      problems += Tour(app, i18n, frames, dark).run();
    }
    controller.reset();
  }
  QStringList known;
  for (const KnownFailure& failure : kKnownFailuresUntilMerged) {
    const QRegularExpression lines(QString::fromUtf8(failure.lines));
    EXPECT_TRUE(lines.isValid()) << failure.fault;
    QStringList matching;
    for (auto problem = problems.begin(); problem != problems.end();) {
      if (!lines.match(*problem).hasMatch()) {
        ++problem;
        continue;
      }
      matching.append(*problem);
      problem = problems.erase(problem);
    }
    for (const QString& line : std::as_const(matching)) known.append(QStringLiteral("%1: %2").arg(QString::fromUtf8(failure.fault), line));
    if (qEnvironmentVariableIsEmpty("PELLUMO_FIT_LANGUAGES")) {
      EXPECT_FALSE(matching.isEmpty()) << "known failure \"" << failure.fault << "\" no longer shows: clear it from kKnownFailuresUntilMerged";
    }
  }
  if (!known.isEmpty()) std::printf("%d known failures, mended on another branch:\n%s\n", int(known.size()), qPrintable(known.join(u'\n')));
  EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems:\n" << problems.join(u'\n').toStdString();
}

// The checks themselves, on small pages made for them: each finds its fault and passes the mended page.

// The lengthened languages: every English text at least 40 % more letters, its placeholders kept, a
// marker at each end; the Arabic one reads right to left; neither is offered to a user.
TEST(PageChecks, LengthenedLanguagesGrowEveryTextAndKeepItsPlaceholders) {
  I18n english;
  ASSERT_TRUE(english.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
  const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z0-9_]+\\}"));
  const auto placeholders = [&placeholder](const QString& text) {
    QStringList names;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) names.append(it.next().captured(0));
    return names;
  };
  const auto letters = [](const QString& text) { return std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }); };
  for (const LengthenedScript script : {LengthenedScript::Latin, LengthenedScript::Arabic}) {
    const QHash<QString, QString> table = lengthenedTable(english.languageTable, script);
    ASSERT_EQ(table.size(), english.languageTable.size());
    for (auto it = english.languageTable.constBegin(); it != english.languageTable.constEnd(); ++it) {
      // A counted text's "other" form stands for it.
      const QString text = pluralForm(table.value(it.key()), QStringLiteral("other"));
      if (hasPluralForms(it.value())) {
        EXPECT_EQ(pluralForms(table.value(it.key())).size(), pluralForms(it.value()).size()) << it.key().toStdString();
      }
      EXPECT_TRUE(text.startsWith(kLengthenedStart) && text.endsWith(kLengthenedEnd)) << it.key().toStdString();
      const QString source = pluralForm(it.value(), QStringLiteral("other"));
      EXPECT_EQ(placeholders(text), placeholders(source)) << it.key().toStdString();
      const QString bare = QString(source).remove(placeholder);
      EXPECT_GE(letters(QString(text).remove(placeholder)) * 100, letters(bare) * 140) << it.key().toStdString();
      if (script == LengthenedScript::Arabic && letters(bare) > 0) {
        EXPECT_TRUE(QString(text).remove(placeholder).isRightToLeft()) << it.key().toStdString();
      }
    }
  }
  EXPECT_EQ(lengthenedText(QStringLiteral("Send {count} files?"), LengthenedScript::Latin),
            QStringLiteral("\u27E6Šééñđđ {count} ƒîļļéšš?\u27E7"));
  for (const char* code : {kLengthenedLatinCode, kLengthenedArabicCode}) EXPECT_FALSE(supportedLanguages().contains(QLatin1String(code)));
}

// Every kind of list row that a name leads: a name wider than its row ends in "…" within the
// title's own width, and the row's other parts (time, badge, tags) keep their room.
TEST(ListRows, ALongNameEndsInAnEllipsisInEveryKindOfRow) {
  qtApp();
  I18n english;
  ASSERT_TRUE(english.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
  const QString name = QStringLiteral("CleopatraMarchettiLüdenscheidt_2").repeated(2);
  const QString convId = QStringLiteral("s_10001_20002");
  ContactBook book;
  ContactEntry entry;
  entry.friendId = "20002";
  entry.nickname = name.toStdString();
  entry.initial = "C";
  entry.tags = {"climbing", "work"};
  book.friends[entry.friendId] = entry;
  const struct {
    const char* kind;
    int width;
    std::function<std::unique_ptr<QWidget>()> make;
  } rows[] = {
      {"chats", 260,
       [&] {
         auto list = std::make_unique<ConversationList>(nullptr, &english);
         ConversationItem item;
         item.id = convId;
         item.title = name;
         item.preview = QStringLiteral("See you at the station");
         item.time_text = QStringLiteral("12:45");
         item.unread = 3;
         list->setItems(QList<ConversationItem>{item}, false);
         return std::unique_ptr<QWidget>(std::move(list));
       }},
      {"contacts", 260,
       [&] {
         auto list = std::make_unique<ContactList>(english, nullptr);
         list->setContacts(book);
         return std::unique_ptr<QWidget>(std::move(list));
       }},
      {"search", 260,
       [&] {
         auto list = std::make_unique<QListWidget>();
         addSearchRow(list.get(), convId, name, convId);
         return std::unique_ptr<QWidget>(std::move(list));
       }},
      {"contact manager", 560,
       [&] {
         auto window = std::make_unique<ContactManagerWindow>(english, nullptr);
         window->setContacts(book);
         return std::unique_ptr<QWidget>(std::move(window));
       }},
  };
  for (const auto& row : rows) {
    std::unique_ptr<QWidget> widget = row.make();
    widget->resize(row.width, 480);
    widget->show();
    for (int pass = 0; pass < 4; ++pass) QCoreApplication::processEvents();
    QLabel* title = nullptr;
    for (QLabel* label : widget->findChildren<QLabel*>(QStringLiteral("convTitle"))) {
      if (label->isVisible() && label->text().startsWith(QStringLiteral("Cleo"))) title = label;
    }
    ASSERT_NE(title, nullptr) << row.kind;
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << row.kind << ": " << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width()) << row.kind;
    EXPECT_EQ(unfitTexts(*title->parentWidget()).join(u'\n').toStdString(), "") << row.kind;
  }
}

TEST(PageChecks, RowOrderFindsTextAwayFromItsAvatarInARightToLeftRow) {
  qtApp();
  QWidget row;
  row.setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(36, 0, 12, 0);
  auto* avatar = new QLabel(&row);
  avatar->setObjectName(QStringLiteral("convAvatar"));
  avatar->setFixedSize(30, 30);
  QPixmap face(30, 30);
  face.fill(Qt::blue);
  avatar->setPixmap(face);
  auto* name = new QLabel(QStringLiteral("Ben"), &row);
  layout->addWidget(avatar);
  layout->addWidget(name, 1);
  row.resize(300, 50);
  row.show();
  QCoreApplication::processEvents();
  const QString found = rowOrderProblems(row).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("text \"Ben\" drawn"))) << found.toStdString();
  EXPECT_TRUE(found.contains(QStringLiteral("leading margin on the left"))) << found.toStdString();

  layout->setContentsMargins(12, 0, 36, 0);
  name->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
  QCoreApplication::processEvents();
  EXPECT_EQ(rowOrderProblems(row).join(u'\n').toStdString(), "");
}

TEST(PageChecks, RowOrderReadsWhichWayAChevronPoints) {
  qtApp();
  QWidget page;
  page.setLayoutDirection(Qt::RightToLeft);
  // A chevron meant to point onwards, drawn with the left-to-right character.
  auto* chevron = new QLabel(QString(QChar(0x203A)), &page);
  chevron->setProperty("chevron", QStringLiteral("forward"));
  QFont large = chevron->font();
  large.setPixelSize(24);
  chevron->setFont(large);
  chevron->setAlignment(Qt::AlignCenter);
  chevron->setGeometry(10, 10, 30, 30);
  page.resize(60, 60);
  page.show();
  QCoreApplication::processEvents();
  const QString found = rowOrderProblems(page).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("forward chevron points right in a right-to-left page"))) << found.toStdString();
  chevron->setText(QString(QChar(0x2039)));  // onwards as the page reads: pointing left
  QCoreApplication::processEvents();
  EXPECT_EQ(rowOrderProblems(page).join(u'\n').toStdString(), "");
  chevron->setProperty("chevron", QVariant());
  EXPECT_TRUE(rowOrderProblems(page).join(u'\n').contains(QStringLiteral("cannot measure which way the chevron")));
}

// A chevron beside a text ("Not set ›", "‹ Back") is read at the end it stands at as the page reads:
// one held in its left-to-right shape in a right-to-left page points into its text.
TEST(PageChecks, RowOrderReadsAChevronBesideItsText) {
  qtApp();
  const QString unset = QStringLiteral("\u063A\u064A\u0631 \u0645\u0639\u064A\u0651\u0646\u0629");
  const QString back = QStringLiteral("\u0631\u062C\u0648\u0639");
  // As the program runs in Arabic: the whole application right to left.
  QApplication::setLayoutDirection(Qt::RightToLeft);
  QWidget page;
  // The program's style draws a button's text otherwise than Qt's plain one.
  page.setStyleSheet(buildAppStyleSheet(themeColor(false)));
  auto* onwards = new QPushButton(&page);
  auto* backwards = new QPushButton(&page);
  for (QPushButton* button : {onwards, backwards}) {
    // Styled as a panel's row button (its text centred by the style sheet).
    button->setObjectName(QStringLiteral("groupQrcodeButton"));
    button->setFlat(true);
  }
  onwards->setGeometry(10, 10, 200, 40);
  backwards->setGeometry(10, 60, 200, 40);
  page.resize(220, 110);
  page.show();
  // At the trailing end, but in the shape that points onwards in a left-to-right page.
  onwards->setText(QChar(0x2067) + unset + QStringLiteral("  ") + leftToRightRun(QString(QChar(0x203A))) + QChar(0x2069));
  onwards->setProperty("chevron", QStringLiteral("forward"));
  setTextWithChevron(backwards, back, Chevron::Back);
  QCoreApplication::processEvents();
  const QString found = rowOrderProblems(page).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("forward chevron points right in a right-to-left page"))) << found.toStdString();
  EXPECT_FALSE(found.contains(QStringLiteral("back arrow"))) << found.toStdString();
  setTextWithChevron(onwards, unset, Chevron::Forward);
  QCoreApplication::processEvents();
  EXPECT_EQ(rowOrderProblems(page).join(u'\n').toStdString(), "");
  // The same buttons in a left-to-right program: the chevrons turn and move with it.
  QApplication::setLayoutDirection(Qt::LeftToRight);
  QCoreApplication::processEvents();
  EXPECT_EQ(rowOrderProblems(page).join(u'\n').toStdString(), "");
  EXPECT_EQ(onwards->accessibleName(), unset);
}

// A widget painted on its own, where the window's picture cannot read it, shows what the window
// shows: a button in a right-to-left page draws its text in that direction.
TEST(PageChecks, AWidgetPaintedOnItsOwnDrawsAsTheWindowShowsIt) {
  qtApp();
  QApplication::setLayoutDirection(Qt::RightToLeft);
  {
    QWidget page;
    auto* button = new QPushButton(QString(QChar(0x2039)), &page);
    button->setFlat(true);
    QFont large = button->font();
    large.setPixelSize(28);
    button->setFont(large);
    button->setGeometry(0, 0, 40, 40);
    page.resize(40, 40);
    page.show();
    QCoreApplication::processEvents();
    const QImage shown = pictureOf(*button);
    const Pointing onScreen = pointingOf(shown, dominantColour(shown));
    EXPECT_NE(onScreen, Pointing::Unknown);
    EXPECT_EQ(pointingOf(pictureOf(*button, false)), onScreen);
  }
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

// A page holding one drop-down with these choices and style sheet, shown.
QComboBox* showDropDown(QWidget& page, const QString& sheet, const QStringList& choices, int width, QSize size = {300, 200}) {
  page.setStyleSheet(sheet);
  auto* combo = new QComboBox(&page);
  combo->addItems(choices);
  combo->setGeometry(10, 10, width, 26);
  page.resize(size);
  page.show();
  QCoreApplication::processEvents();
  return combo;
}

TEST(PageChecks, OpenListFindsAChoiceItElides) {
  qtApp();
  QWidget page;
  QComboBox* combo = showDropDown(page, QStringLiteral("QComboBox { combobox-popup: 0; }"),
                                  {QStringLiteral("Short"), QStringLiteral("Show names and message content in every notification")},
                                  90, {400, 200});
  const QString found = openListProblems(page, ThemeSurfaces{}).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("elides \"Show names and message content in every notification\""))) << found.toStdString();
  EXPECT_FALSE(found.contains(QStringLiteral("elides \"Short\""))) << found.toStdString();
  combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 40);
  EXPECT_EQ(openListProblems(page, ThemeSurfaces{}).join(u'\n').toStdString(), "");
  // A choice the open list shows only once scrolled to is measured there.
  for (int i = 0; i < 30; ++i) combo->insertItem(0, QStringLiteral("Choice %1").arg(i));
  combo->setMaxVisibleItems(5);
  combo->setCurrentIndex(0);
  combo->view()->setMinimumWidth(0);
  const QString scrolled = openListProblems(page, ThemeSurfaces{}).join(u'\n');
  EXPECT_TRUE(scrolled.contains(QStringLiteral("elides \"Show names and message content in every notification\""))) << scrolled.toStdString();
}

// A surface two colours cover alike is read as the one met first, whichever order a hash keeps
// them in: the same picture measures the same in every run.
TEST(PageChecks, ASurfaceOfTwoColoursAlikeReadsTheSameInEveryRun) {
  for (int i = 0; i < 32; ++i) {
    const QColor one = QColor::fromRgb(20 + i, 100, 200);
    const QColor other = QColor::fromRgb(200, 40 + i, 90);
    for (const bool oneFirst : {true, false}) {
      QImage image(8, 8, QImage::Format_ARGB32);
      image.fill(oneFirst ? other : one);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) image.setPixelColor(x, y, oneFirst ? one : other);
      }
      EXPECT_EQ(dominantColour(image), oneFirst ? one : other) << i << " " << oneFirst;
    }
  }
}

// Draws a choice as a shaded selection draws it: each line of the row beside the text a shade of
// its own, the text as wide as its glyphs' ink, its first and last columns faint (anti-aliased). A
// faint pixel stands out from its own line, not from the shade most of the row is.
class ShadedRowDelegate : public QItemDelegate {
 public:
  using QItemDelegate::QItemDelegate;
  static constexpr int kFaint = 4;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect row = option.rect;
    const int need = QFontMetrics(option.font).tightBoundingRect(index.data().toString()).width();
    const int left = option.direction == Qt::RightToLeft ? row.right() - 4 - need : row.left() + 4;
    for (int y = 0; y < row.height(); ++y) {
      // The lines above the text share one shade: what most of the row is.
      const int step = y < 6 ? 0 : y;
      const QColor shade = QColor::fromRgb(40 + step, 80 + step, 200);
      painter->fillRect(QRect(row.left(), row.top() + y, row.width(), 1), shade);
      if (y < 6 || y >= row.height() - 2) continue;
      const QColor faint = QColor::fromRgb(shade.red() - 34, shade.green() - 34, shade.blue() - 34);
      painter->fillRect(QRect(left, row.top() + y, kFaint, 1), faint);
      painter->fillRect(QRect(left + kFaint, row.top() + y, need - 2 * kFaint, 1), Qt::white);
      painter->fillRect(QRect(left + need - kFaint, row.top() + y, kFaint, 1), faint);
    }
  }

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QFontMetrics(option.font).horizontalAdvance(index.data().toString()) + 16, 28};
  }
};

// Khmer, Arabic and German choices drawn whole in an open list whose rows are shaded from top to
// bottom (as a selected row is) read as whole: each line of a row is read against its own shade, so
// which shade the row's surface is taken for moves no faint edge in or out of the text.
TEST(PageChecks, OpenListReadsChoicesOnAShadedRowAsWhole) {
  qtApp();
  const QStringList choices = {QStringLiteral("តាមប្រព័ន្ធ"), QStringLiteral("اتبع إعدادات النظام"),
                               QStringLiteral("Systemeinstellung übernehmen")};
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QWidget page;
    page.setLayoutDirection(direction);
    QComboBox* combo = showDropDown(page, QStringLiteral("QComboBox { combobox-popup: 0; }"), choices, 280, {400, 200});
    combo->setItemDelegate(new ShadedRowDelegate(combo));
    for (int current = 0; current < choices.size(); ++current) {
      combo->setCurrentIndex(current);
      EXPECT_EQ(openListProblems(page, ThemeSurfaces{}).join(u'\n').toStdString(), "") << direction << " " << current;
    }
  }
}

// The program's own drop-down style, light and dark, with Khmer, Arabic, German and Korean choices:
// every one shows whole in the open list (whatever its script's side bearings), and a list made too
// narrow for them is still found eliding.
TEST(PageChecks, OpenListOfTheProgramsStyleShowsChoicesOfEveryScriptWhole) {
  qtApp();
  const QStringList choices = {QStringLiteral("តាមប្រព័ន្ធ"), QStringLiteral("ភាសាខ្មែរ"), QStringLiteral("اتبع إعدادات النظام"),
                               QStringLiteral("Systemeinstellung übernehmen"), QStringLiteral("비공개 채널"), QStringLiteral("English")};
  for (const bool dark : {false, true}) {
    QWidget page;
    QComboBox* combo = showDropDown(page, buildAppStyleSheet(themeColor(dark)), choices, 100, {400, 300});
    combo->setMinimumWidth(comboWidthForItems(combo));
    combo->resize(combo->minimumWidth(), combo->height());
    for (int current = 0; current < choices.size(); ++current) {
      combo->setCurrentIndex(current);
      EXPECT_EQ(openListProblems(page, ThemeSurfaces{}).join(u'\n').toStdString(), "") << dark << " " << current;
    }
    combo->setMinimumWidth(0);
    combo->resize(90, combo->height());
    const QString narrow = openListProblems(page, ThemeSurfaces{}).join(u'\n');
    EXPECT_TRUE(narrow.contains(QStringLiteral("elides \"Systemeinstellung übernehmen\""))) << narrow.toStdString();
  }
}

// In the dark theme a drop-down's box and open list drawn light are found, and so is a surface in a
// grey that is none of the theme's.
TEST(PageChecks, OpenListColourChecksFindLightAndForeignSurfaces) {
  qtApp();
  QWidget page;
  showDropDown(
      page,
      QStringLiteral("QWidget { background: #202020; color: #e0e0e0; } QComboBox { combobox-popup: 0; background: #f0f0f0; "
                     "color: #101010; } QComboBox QAbstractItemView { background: #f0f0f0; color: #101010; border: none; }"),
      {QStringLiteral("After 1 minute"), QStringLiteral("After 5 minutes")}, 200);
  const ThemeSurfaces dark{true, {QColor(0x20, 0x20, 0x20), QColor(0x2a, 0x2a, 0x2a)}};
  const QString found = openListProblems(page, dark).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("closed drop-down \"After 1 minute\" drawn light"))) << found.toStdString();
  EXPECT_TRUE(found.contains(QStringLiteral("open list of drop-down \"After 1 minute\" drawn light"))) << found.toStdString();
  EXPECT_TRUE(found.contains(QStringLiteral("none of the theme's colours"))) << found.toStdString();

  page.setStyleSheet(QStringLiteral("QWidget { background: #202020; color: #e0e0e0; } QComboBox { combobox-popup: 0; background: #2a2a2a; "
                                    "border: 1px solid #2a2a2a; } QComboBox::drop-down { border: none; background: #2a2a2a; } "
                                    "QComboBox QAbstractItemView { background: #2a2a2a; border: none; }"));
  QCoreApplication::processEvents();
  EXPECT_EQ(openListProblems(page, dark).join(u'\n').toStdString(), "");
}

TEST(PageChecks, PunctuationCheckFindsFullWidthFormsInLatinText) {
  qtApp();
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  layout->addWidget(new QLabel(QStringLiteral("Ada\uFF1ALovely view"), &page));
  layout->addWidget(new QLabel(QStringLiteral("Cleo, Ada"), &page));
  layout->addWidget(new QLabel(QStringLiteral("\uFF0B"), &page));  // a sign on an avatar, no text
  page.show();
  QCoreApplication::processEvents();
  const QStringList found = cjkPunctuationProblems(page);
  ASSERT_EQ(found.size(), 1) << found.join(u'\n').toStdString();
  EXPECT_TRUE(found.first().contains(QStringLiteral("U+ff1a")));
}

// What a panel covers or a list has scrolled half away is still read, from the widget painted on
// its own: a name far from its avatar, and a chevron pointing the wrong way.
TEST(PageChecks, RowOrderReadsWhatSomethingCovers) {
  qtApp();
  QWidget page;
  page.setLayoutDirection(Qt::RightToLeft);
  auto* row = new QWidget(&page);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 0, 36, 0);
  auto* avatar = new QLabel(row);
  avatar->setObjectName(QStringLiteral("convAvatar"));
  avatar->setFixedSize(30, 30);
  QPixmap face(30, 30);
  face.fill(Qt::blue);
  avatar->setPixmap(face);
  auto* name = new QLabel(QStringLiteral("Ben"), row);
  layout->addWidget(avatar);
  layout->addWidget(name, 1);
  row->setGeometry(0, 0, 300, 50);
  auto* chevron = new QLabel(QString(QChar(0x203A)), &page);
  chevron->setProperty("chevron", QStringLiteral("forward"));
  QFont large = chevron->font();
  large.setPixelSize(24);
  chevron->setFont(large);
  chevron->setAlignment(Qt::AlignCenter);
  chevron->setGeometry(10, 60, 30, 30);
  // A panel over part of the name's label and of the chevron.
  auto* panel = new QWidget(&page);
  panel->setAutoFillBackground(true);
  panel->setGeometry(0, 0, 20, 100);
  panel->raise();
  page.resize(300, 100);
  page.show();
  QCoreApplication::processEvents();
  const QString found = rowOrderProblems(page).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("text \"Ben\" drawn"))) << found.toStdString();
  EXPECT_TRUE(found.contains(QStringLiteral("forward chevron points right in a right-to-left page"))) << found.toStdString();
}

// A check that cannot measure what it is there for says so instead of passing.
TEST(PageChecks, ChecksSayWhatTheyCannotMeasure) {
  qtApp();
  // Rows painted by another delegate, which lays their text out its own way.
  QWidget lists;
  auto* list = new QListWidget(&lists);
  list->addItem(QStringLiteral("General"));
  list->setItemDelegate(new QItemDelegate(list));
  list->setGeometry(0, 0, 200, 100);
  lists.resize(200, 100);
  lists.show();
  QCoreApplication::processEvents();
  const QString className = QString::fromLatin1(list->itemDelegate()->metaObject()->className());
  FitContext context;
  EXPECT_TRUE(unfitTexts(lists, context).join(u'\n').contains(QStringLiteral("cannot measure the rows of the list"))) << className.toStdString();
  context.plainDelegates = {className};
  EXPECT_EQ(unfitTexts(lists, context).join(u'\n').toStdString(), "");

  // A bubble's tail with no bubble to point away from, and a button whose face draws nothing.
  QWidget chat;
  auto* tail = new QWidget(&chat);
  tail->setObjectName(QStringLiteral("bubbleTail"));
  tail->setGeometry(0, 0, 10, 10);
  QPixmap clear(16, 16);
  clear.fill(Qt::transparent);
  auto* button = new QPushButton(QIcon(clear), QStringLiteral("Send"), &chat);
  button->setStyleSheet(QStringLiteral("QPushButton { background: white; color: white; border: none; }"));
  button->setGeometry(20, 0, 120, 30);
  chat.resize(200, 40);
  chat.show();
  QCoreApplication::processEvents();
  const QString rows = rowOrderProblems(chat).join(u'\n');
  EXPECT_TRUE(rows.contains(QStringLiteral("cannot measure which way the bubble's tail should point"))) << rows.toStdString();
  EXPECT_TRUE(rows.contains(QStringLiteral("cannot measure where button text \"Send\" is drawn"))) << rows.toStdString();

  // An open list drawn in colours only, in the light theme: no surface to compare with the theme's.
  QWidget page;
  showDropDown(page,
               QStringLiteral("QComboBox { combobox-popup: 0; } QComboBox QAbstractItemView { background: #ff0000; color: #0000ff; "
                              "border: none; selection-background-color: #00ff00; selection-color: #0000ff; }"),
               {QStringLiteral("One"), QStringLiteral("Two")}, 120);
  const QString open = openListProblems(page, ThemeSurfaces{false, {QColor(0xff, 0xff, 0xff)}}).join(u'\n');
  EXPECT_TRUE(open.contains(QStringLiteral("cannot measure the colour of open list"))) << open.toStdString();
}

// A card wider than the panel that holds it, in a panel that does not scroll, is cut where nothing
// reaches it; the same card in a scroll area is not (the area says when it scrolls sideways).
TEST(PageChecks, FindsAPartCutByAParentThatDoesNotScroll) {
  qtApp();
  QWidget page;
  auto* panel = new QWidget(&page);
  panel->setGeometry(0, 0, 200, 100);
  auto* card = new QWidget(panel);
  card->setGeometry(10, 10, 260, 60);
  auto* button = new QPushButton(QStringLiteral("Log out"), card);
  button->setGeometry(190, 10, 60, 30);
  page.resize(300, 120);
  page.show();
  QCoreApplication::processEvents();
  const QStringList found = unfitTexts(page);
  const QString all = found.join(u'\n');
  EXPECT_TRUE(all.contains(QStringLiteral("cut by its parent, which does not scroll: 200x100 of 260x60 (70 px past the right)"))) << all.toStdString();
  // The card is reported, not each part it takes with it.
  EXPECT_EQ(found.filter(QStringLiteral("which does not scroll")).size(), 1) << all.toStdString();
  card->setGeometry(10, 10, 180, 60);
  button->setGeometry(110, 10, 60, 30);
  QCoreApplication::processEvents();
  EXPECT_EQ(unfitTexts(page).join(u'\n').toStdString(), "");
}

// White on the coin's light orange is found; dark ink on it passes; a disabled button is left out.
// A dark page mostly covered by a white card meant light (a QR code's) is not drawn light; the same
// page is when the white is anything else, or when the card leaves the page mostly light around it.
TEST(PageChecks, AWindowDrawnLightLeavesOutWhatIsMeantLight) {
  qtApp();
  QWidget page;
  page.setStyleSheet(QStringLiteral("QWidget#page { background: #202020; } QWidget#card { background: #ffffff; }"));
  page.setObjectName(QStringLiteral("page"));
  auto* card = new QWidget(&page);
  card->setObjectName(QStringLiteral("card"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setGeometry(10, 10, 280, 180);
  page.resize(300, 200);
  page.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(lightInDark(page).contains(QStringLiteral("window drawn light (#ffffff)"))) << lightInDark(page).toStdString();
  EXPECT_EQ(lightInDark(page, {card}).toStdString(), "");
  page.setStyleSheet(QStringLiteral("QWidget#page { background: #ffffff; } QWidget#card { background: #ffffff; }"));
  card->setGeometry(10, 10, 80, 60);
  QCoreApplication::processEvents();
  EXPECT_TRUE(lightInDark(page, {card}).contains(QStringLiteral("window drawn light"))) << lightInDark(page, {card}).toStdString();
}

TEST(PageChecks, ContrastCheckFindsTextHardToRead) {
  qtApp();
  QWidget page;
  page.setStyleSheet(QStringLiteral("QWidget { background: #F5A623; } QLabel { color: white; }"));
  auto* label = new QLabel(QStringLiteral("Happy new year!"), &page);
  label->setGeometry(10, 10, 200, 30);
  auto* off = new QPushButton(QStringLiteral("Sent"), &page);
  off->setEnabled(false);
  off->setGeometry(10, 50, 100, 30);
  page.resize(220, 90);
  page.show();
  QCoreApplication::processEvents();
  const QString found = lowContrastTexts(page, page.grab().toImage()).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("text \"Happy new year!\" hard to read: #ffffff on #f5a623"))) << found.toStdString();
  EXPECT_FALSE(found.contains(QStringLiteral("Sent"))) << found.toStdString();
  page.setStyleSheet(QStringLiteral("QWidget { background: #F5A623; } QLabel { color: #1A1A1A; }"));
  QCoreApplication::processEvents();
  EXPECT_EQ(lowContrastTexts(page, page.grab().toImage()).join(u'\n').toStdString(), "");
  EXPECT_GT(contrastRatio(QColor(0x1A, 0x1A, 0x1A), QColor(0xF5, 0xA6, 0x23)), 4.5);
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

// A thin chevron never reaches its own colour on the picture and a title over a gradient is the
// commonest colour of its part: both are measured, not reported as beyond measure.
TEST(PageChecks, ContrastCheckMeasuresThinGlyphsAndTextOnAGradient) {
  qtApp();
  QWidget page;
  page.setObjectName(QStringLiteral("page"));
  page.setStyleSheet(QStringLiteral("QWidget#page { background: #EEEEF0; } QLabel#chevron { color: #646973; font-size: 12px; }"
                                    "QWidget#card { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2B2F36, stop:1 #4A4F59); }"
                                    "QLabel#title { color: #F3D9A4; font-size: 18px; font-weight: 700; }"));
  auto* chevron = new QLabel(QString(QChar(0x203A)), &page);
  chevron->setObjectName(QStringLiteral("chevron"));
  chevron->setGeometry(10, 10, 12, 20);
  auto* card = new QWidget(&page);
  card->setObjectName(QStringLiteral("card"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setGeometry(10, 40, 280, 60);
  auto* title = new QLabel(QStringLiteral("Tessavo VIP"), card);
  title->setObjectName(QStringLiteral("title"));
  title->setGeometry(10, 10, 200, 30);
  page.resize(300, 110);
  page.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(lowContrastTexts(page, page.grab().toImage()).join(u'\n').toStdString(), "");
  // The same title pale on a pale gradient is found hard to read, not lost in it.
  card->setStyleSheet(QStringLiteral("QWidget#card { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #F7E7C4, stop:1 #FFF4DC); }"));
  QCoreApplication::processEvents();
  const QString pale = lowContrastTexts(page, page.grab().toImage()).join(u'\n');
  EXPECT_TRUE(pale.contains(QStringLiteral("text \"Tessavo VIP\" hard to read"))) << pale.toStdString();
}

// A text a drawer floats over is measured where it shows beside the drawer; one a layout placed
// another widget over cannot be measured, and says so.
TEST(PageChecks, ContrastCheckReadsBesideADrawerAndNamesWhatALayoutLaidOver) {
  qtApp();
  QWidget page;
  page.setStyleSheet(QStringLiteral("QWidget { background: #FFFFFF; } QLabel#faint { color: #C8C8C8; } QFrame#drawer { background: #2A2A2B; }"));
  auto* layout = new QVBoxLayout(&page);
  auto* faint = new QLabel(QStringLiteral("Seen under the drawer"), &page);
  faint->setObjectName(QStringLiteral("faint"));
  auto* send = new QPushButton(QStringLiteral("Get Verification Code"), &page);
  auto* field = new QLineEdit(&page);
  layout->addWidget(faint);
  layout->addWidget(send);
  layout->addWidget(field);
  page.resize(320, 160);
  page.show();
  QCoreApplication::processEvents();
  auto* drawer = new QFrame(&page);
  drawer->setObjectName(QStringLiteral("drawer"));
  drawer->setGeometry(faint->geometry().center().x(), 0, 320, faint->geometry().bottom() + 1);
  drawer->show();
  drawer->raise();
  QCoreApplication::processEvents();
  QString found = lowContrastTexts(page, page.grab().toImage()).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("text \"Seen under the drawer\" hard to read: #c8c8c8 on #ffffff"))) << found.toStdString();
  EXPECT_FALSE(found.contains(QStringLiteral("Get Verification Code"))) << found.toStdString();
  // The field placed over the button, as a window too short for its folded row does.
  field->setGeometry(send->geometry().adjusted(0, 0, 0, 4));
  field->raise();
  QCoreApplication::processEvents();
  found = lowContrastTexts(page, page.grab().toImage()).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("cannot measure the contrast of \"Get Verification Code\": ")) && found.contains(QStringLiteral("QLineEdit is laid out over it")))
      << found.toStdString();
}

// A widget that paints its texts itself, as a card drawn as one picture does.
class PaintedCard : public QWidget {
 public:
  struct Run {
    QString text;
    QRectF box;
    QColor colour;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool clip = false;
  };
  QList<Run> runs;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    for (const Run& run : runs) {
      painter.save();
      if (run.clip) painter.setClipRect(run.box);
      painter.setPen(run.colour);
      QTextOption option(Qt::AlignLeading | Qt::AlignTop);
      option.setTextDirection(run.direction);
      option.setWrapMode(QTextOption::NoWrap);
      painter.drawText(run.box, run.text, option);
      painter.restore();
    }
  }
};

// What a window paints is read run by run: where each lies, in what colour, and in which direction.
TEST(PageChecks, PaintedTextsAreReadWhereTheyAreDrawn) {
  qtApp();
  QWidget page;
  page.setStyleSheet(QStringLiteral("QWidget { background: white; }"));
  auto* label = new QLabel(QStringLiteral("Ada Lovelace"), &page);
  label->setGeometry(20, 10, 200, 24);
  auto* card = new PaintedCard;
  card->setParent(&page);
  card->setGeometry(20, 50, 160, 80);
  card->runs = {{QStringLiteral("Release notes"), QRectF(4, 4, 150, 20), QColor(0x1a, 0x1a, 0x1a)}};
  page.resize(300, 150);
  page.show();
  QCoreApplication::processEvents();
  const QList<PaintedText> texts = paintedTexts(page);
  const auto named = [&texts](const QString& text) -> const PaintedText* {
    for (const PaintedText& run : texts) {
      if (run.text == text) return &run;
    }
    return nullptr;
  };
  const PaintedText* name = named(QStringLiteral("Ada Lovelace"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->widget, label);
  EXPECT_NEAR(name->rect.left(), 20, 3);
  EXPECT_TRUE(QRectF(label->geometry()).adjusted(-1, -1, 1, 1).contains(name->rect)) << name->rect.x() << "," << name->rect.y();
  const PaintedText* drawn = named(QStringLiteral("Release notes"));
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->widget, card);
  EXPECT_NEAR(drawn->rect.left(), 24, 2);
  EXPECT_NEAR(drawn->rect.top(), 54, 3);
  EXPECT_EQ(drawn->colour, QColor(0x1a, 0x1a, 0x1a));
  EXPECT_EQ(cutPaintedTexts(texts).join(u'\n').toStdString(), "");
  EXPECT_EQ(overlappingPaintedTexts(texts).join(u'\n').toStdString(), "");
  EXPECT_EQ(misdirectedPaintedLines(texts).join(u'\n').toStdString(), "");
  EXPECT_EQ(lowContrastPaintedTexts(texts, page, page.grab().toImage()).join(u'\n').toStdString(), "");
}

// A row a list paints half at its foot is reached by scrolling the list when it scrolls, and cut
// when it cannot.
TEST(PageChecks, ARowHalfShownAtAListsFootIsCutOnlyWhereTheListCannotScroll) {
  qtApp();
  for (const bool scrolls : {true, false}) {
    QWidget page;
    page.setStyleSheet(QStringLiteral("QWidget { background: white; }"));
    auto* list = new QListWidget(&page);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 6; ++i) {
      auto* item = new QListWidgetItem(QStringLiteral("Row %1").arg(i), list);
      item->setSizeHint(QSize(0, 30));
    }
    list->setGeometry(0, 0, 200, 75);  // two rows whole, the third half
    page.resize(200, 75);
    page.show();
    QCoreApplication::processEvents();
    const QString cut = cutPaintedTexts(paintedTexts(page)).join(u'\n');
    if (scrolls) {
      EXPECT_EQ(cut.toStdString(), "");
    } else {
      EXPECT_TRUE(cut.contains(QLatin1String("Row 2"))) << cut.toStdString();
    }
  }
}

// A text box's block is one paragraph, as a label is: a wrapped line of a right-to-left greeting that
// ends in a Latin name keeps its closing mark at the left, while in a Latin greeting that line is
// laid out the wrong way.
TEST(PageChecks, ATextBoxLineReadsInItsParagraphsDirection) {
  qtApp();
  QPlainTextEdit box;
  const auto line = [&box](bool markRightToLeft) {
    PaintedText mark;
    mark.text = QStringLiteral("⟧");
    mark.rect = QRectF(10, 30, 8, 18);
    mark.baseline = 44;
    mark.rightToLeft = markRightToLeft;
    mark.widget = box.viewport();
    PaintedText name = mark;
    name.text = QStringLiteral("Königsmarck");
    name.rect = QRectF(18, 30, 90, 18);
    name.rightToLeft = false;
    return QList<PaintedText>{mark, name};
  };
  box.setPlainText(QStringLiteral("مرحبا، أنا ⟦Maximiliane Königsmarck⟧"));
  EXPECT_EQ(misdirectedPaintedLines(line(true)).join(u'\n').toStdString(), "");
  box.setPlainText(QStringLiteral("Hello, I'm ⟦Maximiliane Königsmarck⟧"));
  EXPECT_EQ(misdirectedPaintedLines(line(true)).size(), 1);
  EXPECT_EQ(misdirectedPaintedLines(line(false)).join(u'\n').toStdString(), "");
}

// Each check on painted texts finds its fault: a name cut by its box without "…", two texts drawn
// over each other, a Latin line laid out right to left, pale text on white; and passes the mend.
TEST(PageChecks, PaintedTextChecksFindTheirFaults) {
  qtApp();
  QWidget page;
  auto* card = new PaintedCard;
  card->setParent(&page);
  card->setGeometry(0, 0, 300, 200);
  page.resize(300, 200);
  page.show();
  const auto measure = [&](const QList<PaintedCard::Run>& runs) {
    card->runs = runs;
    card->update();
    QCoreApplication::processEvents();
    const QList<PaintedText> texts = paintedTexts(page);
    return (cutPaintedTexts(texts) + overlappingPaintedTexts(texts) + misdirectedPaintedLines(texts) +
            lowContrastPaintedTexts(texts, page, page.grab().toImage()))
        .join(u'\n');
  };
  const QColor ink(0x1a, 0x1a, 0x1a);
  const QString name = QStringLiteral("Ada Augusta Lovelace-K\u00F6nigsmarck");
  QString found = measure({{name, QRectF(10, 10, 90, 20), ink, Qt::LeftToRight, true}});
  EXPECT_TRUE(found.contains(QStringLiteral("painted text \"%1\" cut without").arg(name))) << found.toStdString();
  const QString elided = QFontMetrics(card->font()).elidedText(name, Qt::ElideRight, 88);
  EXPECT_EQ(measure({{elided, QRectF(10, 10, 90, 20), ink, Qt::LeftToRight, true}}).toStdString(), "");

  found = measure({{QStringLiteral("Ada Lovelace"), QRectF(10, 10, 200, 20), ink}, {QStringLiteral("London"), QRectF(30, 14, 200, 20), ink}});
  EXPECT_TRUE(found.contains(QStringLiteral("drawn over each other"))) << found.toStdString();
  EXPECT_EQ(measure({{QStringLiteral("Ada Lovelace"), QRectF(10, 10, 200, 20), ink}, {QStringLiteral("London"), QRectF(10, 34, 200, 20), ink}})
                .toStdString(),
            "");

  const QString walk = QStringLiteral("Sunset walk by the river.");
  found = measure({{walk, QRectF(10, 10, 280, 20), ink, Qt::RightToLeft}});
  EXPECT_TRUE(found.contains(QStringLiteral("reads left to right but is laid out right to left: its \".\""))) << found.toStdString();
  EXPECT_EQ(measure({{walk, QRectF(10, 10, 280, 20), ink, Qt::LeftToRight}}).toStdString(), "");
  const QString arabic = QStringLiteral("\u0646\u0632\u0647\u0629 \u0639\u0646\u062F \u0627\u0644\u063A\u0631\u0648\u0628!");
  found = measure({{arabic, QRectF(10, 10, 280, 20), ink, Qt::LeftToRight}});
  EXPECT_TRUE(found.contains(QStringLiteral("reads right to left but is laid out left to right"))) << found.toStdString();
  EXPECT_EQ(measure({{arabic, QRectF(10, 10, 280, 20), ink, Qt::RightToLeft}}).toStdString(), "");

  found = measure({{QStringLiteral("Seen 2 hours ago"), QRectF(10, 10, 200, 20), QColor(0xc8, 0xc8, 0xc8)}});
  EXPECT_TRUE(found.contains(QStringLiteral("painted text \"Seen 2 hours ago\" hard to read: #c8c8c8 on #ffffff"))) << found.toStdString();
}

// A name that wraps is elided only where it does not fit on its label's lines: a label that wraps
// and shows "Ada Augus…" while the whole name fits on two lines of it is found.
TEST(PageChecks, AWrappingLabelElidedWhereItsNameFitsOnItsLinesIsFound) {
  qtApp();
  QWidget page;
  const QString name = QStringLiteral("Ada Augusta Lovelace-K\u00F6nigsmarck");
  auto* label = new QLabel(&page);
  label->setWordWrap(true);
  label->setGeometry(10, 10, 150, 60);
  page.resize(200, 100);
  page.show();
  label->setText(QFontMetrics(label->font()).elidedText(name, Qt::ElideRight, 140));
  FitContext context;
  context.fullTexts = {name};
  QCoreApplication::processEvents();
  const QString found = unfitTexts(page, context).join(u'\n');
  EXPECT_TRUE(found.contains(QStringLiteral("elided though \"%1\" fits on").arg(name))) << found.toStdString();
  label->setText(name);
  QCoreApplication::processEvents();
  EXPECT_EQ(unfitTexts(page, context).join(u'\n').toStdString(), "");
}

TEST(PageChecks, LayoutSnapshotSeesAPageLaidOutAgain) {
  qtApp();
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* title = new QLabel(QStringLiteral("Public channels"), &page);
  auto* status = new QLabel(QStringLiteral("Search public channels"), &page);
  layout->addWidget(title);
  layout->addWidget(new QLineEdit(&page));
  layout->addWidget(status, 1);
  page.resize(300, 400);
  page.show();
  QCoreApplication::processEvents();
  const LayoutSnapshot before(page);
  EXPECT_TRUE(before.changes(page).isEmpty());
  status->hide();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QString changes = before.changes(page).join(u'\n');
  EXPECT_TRUE(changes.contains(QStringLiteral("hid: "))) << changes.toStdString();
  EXPECT_TRUE(changes.contains(QStringLiteral("moved from"))) << changes.toStdString();
}

}  // namespace
}  // namespace pellumo::desktop::test

