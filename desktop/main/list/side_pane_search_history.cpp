// The search history under the field, per account, and voice typing into the field.
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

#include <utility>

#include "desktop/main/list/search_dictation.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// Twenty queries are stored per account, while the list under the field shows at most the six
// newest.
constexpr int kStoredEntries = 20;
constexpr int kShownEntries = 6;
constexpr int kHistoryRowHeight = 32;
constexpr int kVoiceIcon = 16;

}  // namespace

// field_ must exist before this runs, because the voice action is parented to it and placed inside
// it.
void SidePaneSearch::buildSearchHistory(QWidget* pane) {
  historyHeader_ = new QWidget(pane);
  auto* header = new QHBoxLayout(historyHeader_);
  header->setContentsMargins(0, 0, 12, 0);
  header->setSpacing(0);
  auto* title = new QLabel(text("search.history"), historyHeader_);
  title->setObjectName(QStringLiteral("contactGroup"));
  header->addWidget(title, 1);
  historyClear_ = new QPushButton(text("search.history_clear"), historyHeader_);
  historyClear_->setObjectName(QStringLiteral("linkButton"));
  historyClear_->setFlat(true);
  historyClear_->setFocusPolicy(Qt::NoFocus);
  historyClear_->setCursor(Qt::PointingHandCursor);
  header->addWidget(historyClear_);
  historyHeader_->hide();
  connect(historyClear_, &QPushButton::clicked, this, &SidePaneSearch::clearSearchHistory);

  historyList_ = new QListWidget(pane);
  historyList_->setObjectName(QStringLiteral("conversationList"));
  // Without NoFocus a click would take the focus from the field, and in list mode
  // refreshSearchHistory() hides the rows of an unfocused field.
  historyList_->setFocusPolicy(Qt::NoFocus);
  historyList_->hide();
  connect(historyList_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* row) { applyHistoryEntry(historyList_->row(row)); });

  voiceAction_ = new QAction(field_);
  voiceAction_->setObjectName(QStringLiteral("searchVoice"));
  voiceAction_->setCheckable(true);
  voiceAction_->setIcon(QIcon(renderLineIcon(kVoiceIcon, 16, themeColor(false).textSecondary,
                                             pane->devicePixelRatioF(), false)));
  voiceAction_->setToolTip(text("chat.voice_input"));
  field_->addAction(voiceAction_, QLineEdit::TrailingPosition);
  connect(voiceAction_, &QAction::triggered, this, &SidePaneSearch::toggleVoiceInput);
  // With a factory hook set, this already creates the dictation, since only the object can tell
  // whether voice typing is supported.
  SearchDictation* speech = dictation();
  voiceAction_->setVisible(speech != nullptr && speech->isSupported());
}

// Each account has its own key, such as "search_history/u7" for user id u7; while no user id is
// set, "_" takes its place.
QString SidePaneSearch::searchHistoryKey() const {
  return QStringLiteral("search_history/") + (selfUserId_.isEmpty() ? QStringLiteral("_") : selfUserId_);
}

QStringList SidePaneSearch::loadSearchHistory() const {
  return QSettings().value(searchHistoryKey()).toStringList();
}

// A repeated query moves to the front instead of appearing twice: [a, b, c] with query c becomes
// [c, a, b]. The match is case-sensitive, so "Bob" and "bob" are separate entries, and a 21st
// entry pushes out the oldest.
void SidePaneSearch::addSearchHistory() {
  const QString q = query();
  if (q.isEmpty()) return;
  QStringList history = loadSearchHistory();
  history.removeAll(q);
  history.prepend(q);
  if (history.size() > kStoredEntries) history = history.mid(0, kStoredEntries);
  QSettings().setValue(searchHistoryKey(), history);
}

void SidePaneSearch::refreshSearchHistory() {
  const QStringList history = loadSearchHistory();
  // isHidden() tells whether the field itself was hidden, so a field whose window is not on screen
  // yet does not count as hidden.
  const bool hiddenField = field_->isHidden() || (listMode_ && !field_->hasFocus());
  const bool shown = !hiddenField && query().isEmpty() && !history.isEmpty();
  historyList_->clear();
  if (shown) {
    const int rows = static_cast<int>(std::min<qsizetype>(history.size(), kShownEntries));
    for (int i = 0; i < rows; ++i) {
      auto* row = new QListWidgetItem(history.at(i), historyList_);
      row->setSizeHint(QSize(0, kHistoryRowHeight));
    }
    // The height fits the rows exactly: three rows give 3 * 32 = 96 pixels plus the frame above
    // and below.
    historyList_->setFixedHeight(rows * kHistoryRowHeight + 2 * historyList_->frameWidth());
  }
  historyHeader_->setVisible(shown);
  historyList_->setVisible(shown);
}

// Drops the account's whole stored list, including the entries beyond the six shown.
void SidePaneSearch::clearSearchHistory() {
  QSettings().remove(searchHistoryKey());
  refreshSearchHistory();
}

void SidePaneSearch::applyHistoryEntry(int row) {
  QListWidgetItem* item = historyList_->item(row);
  if (item == nullptr) return;
  // The text is copied out first because refreshSearchHistory() deletes the items, so nothing
  // below may rely on this one.
  const QString entry = item->text();
  field_->setFocus(Qt::OtherFocusReason);
  setSearchText(entry);
}

void SidePaneSearch::setDictationFactory(std::function<SearchDictation*(QObject* parent)> make) {
  if (speechDictation_ != nullptr) {
    if (speechDictation_->isRunning()) speechDictation_->stop();
    speechDictation_->deleteLater();
    // deleteLater() leaves the old object alive for now, so the pointer is cleared by hand;
    // otherwise dictation() would keep returning it instead of asking the new factory.
    speechDictation_ = nullptr;
  }
  hooks_.makeDictation = std::move(make);
  voiceAction_->setChecked(false);
  updateVoiceAction();
}

// Creates the dictation on first need and reuses it afterwards. The result is null without a
// factory or when the factory gives none, so callers must check it; in the latter case the next
// call asks again.
SearchDictation* SidePaneSearch::dictation() {
  if (speechDictation_ != nullptr || !hooks_.makeDictation) return speechDictation_;
  speechDictation_ = hooks_.makeDictation(this);
  if (speechDictation_ == nullptr) return nullptr;
  // Each result replaces the previous one after the typed prefix: with "bob " typed, hearing "par"
  // and then "party" ends as "bob party".
  connect(speechDictation_, &SearchDictation::textChanged, this,
          [this](const QString& heard, bool) { setSearchText(textBeforeDictation_ + heard); });
  const auto ended = [this] {
    voiceAction_->setChecked(false);
    updateVoiceAction();
  };
  connect(speechDictation_, &SearchDictation::stopped, this, ended);
  connect(speechDictation_, &SearchDictation::failed, this, ended);
  return speechDictation_;
}

void SidePaneSearch::updateVoiceAction() {
  SearchDictation* speech = dictation();
  const bool supported = speech != nullptr && speech->isSupported();
  const bool idleField = field_->text().isEmpty() && (!listMode_ || field_->hasFocus());
  // A checked action stays visible although the dictated text fills the field, so the user can
  // still stop it.
  voiceAction_->setVisible(supported && (voiceAction_->isChecked() || idleField));
}

// The action is checkable, so a click has already flipped its check mark on entry; without a
// dictation that has to be undone.
void SidePaneSearch::toggleVoiceInput() {
  SearchDictation* speech = dictation();
  if (speech == nullptr) {
    voiceAction_->setChecked(false);
    updateVoiceAction();
    return;
  }
  if (speech->isRunning()) {
    speech->stop();
    return;
  }
  // Must be taken before start(), since the textChanged handler puts this text in front of
  // everything heard.
  textBeforeDictation_ = field_->text();
  voiceAction_->setChecked(true);
  speech->start(i18n_ != nullptr ? i18n_->language : QString());
}

void SidePaneSearch::cancelVoiceInput() {
  if (speechDictation_ != nullptr && speechDictation_->isRunning()) speechDictation_->stop();
  // Unchecked before the update, because a checked action would stay visible even over a filled
  // field.
  voiceAction_->setChecked(false);
  updateVoiceAction();
}

}  // namespace pellumo::desktop
