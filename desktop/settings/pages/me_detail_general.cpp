// The general page of the Me area: the appearance and general pane, the notification pane, and the
// shortcuts and storage sections. The settings window takes them into its tabs.
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/shortcuts_section.h"
#include "desktop/settings/pages/storage_section.h"
#include "desktop/settings/ui_language.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/general_settings_values.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/launch_at_login.h"
#include "desktop/ui/notify_preferences.h"
#include "desktop/ui/settings_rows.h"
#include "desktop/ui/tick_slider.h"
#include "desktop/ui/toggle_switch.h"

namespace pellumo::desktop {
namespace {

// Standard row metrics of the general pane.
void standardMetrics(QWidget* row) {
  // The row must already have its layout, as a row from labeledControlRow does: this replaces the
  // 14 pixels above and below set there with 4 and relies on the minimum height for the rest.
  row->layout()->setContentsMargins(0, 4, 0, 4);
  row->setMinimumHeight(50);
}

// Entries are found by their data, not their text or position. A value with no entry selects the
// first one, so each box here puts its default choice at index 0. The index change emits the box's
// signals, so the builders below call this before they connect the handlers that save.
void selectEntry(QComboBox* box, const QVariant& value) {
  const int index = box->findData(value, Qt::UserRole, Qt::MatchExactly);
  box->setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace

// The title column takes all spare width (stretch 1) and the control keeps its own. The row's
// margins and minimum height are only defaults: callers adjust them afterwards through
// row->layout().
QWidget* labeledControlRow(const QString& title, QWidget* control, QWidget* parent, const QString& note) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("settingsRow"));
  // Lets a style sheet rule for the row's object name paint its background although it is a plain
  // QWidget.
  row->setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* titleLabel = new QLabel(title, row);
  titleLabel->setObjectName(QStringLiteral("deviceName"));
  titleLabel->setWordWrap(true);
  column->addWidget(titleLabel);
  if (!note.isEmpty()) {
    auto* noteLabel = new QLabel(note, row);
    noteLabel->setObjectName(QStringLiteral("contactSub"));
    noteLabel->setWordWrap(true);
    column->addWidget(noteLabel);
  }
  // Too narrow for the title beside the control (a wide drop-down), the control goes under it.
  auto* layout = new FoldRowLayout(row, 16, 8);
  layout->setFoldToTrailingSide(true);
  layout->setContentsMargins(0, 14, 0, 14);
  layout->addLayout(column, 1);
  // The control was created with the pane as its parent; from here on the row owns it and deletes
  // it with itself.
  control->setParent(row);
  layout->addWidget(control);
  return row;
}

// Has to run before setGeneralSettings, which inserts its rows into the pane and the layout
// created here. The four parts are kept in members so that the getters can hand them out
// separately.
QWidget* MeDetail::buildGeneralPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  generalPane_ = buildGeneralPane(page);
  notifyPane_ = buildNotifyPane(page);
  shortcuts_ = new ShortcutsSection(i18n_, page);
  storage_ = new StorageSection(i18n_, page);
  layout->addWidget(generalPane_);
  layout->addWidget(notifyPane_);
  layout->addWidget(shortcuts_);
  layout->addWidget(storage_);
  return wrapMeCard(page, this);
}

// Builds only what works without GeneralSettings: the group head at layout index 0 and the
// language row at index 1. The other rows are added by setGeneralSettings, which counts on exactly
// these two positions.
QWidget* MeDetail::buildGeneralPane(QWidget* parent) {
  auto* pane = new QWidget(parent);
  pane->setObjectName(QStringLiteral("generalPane"));
  languageSelector_ = new QComboBox(pane);
  languageSelector_->setObjectName(QStringLiteral("languageCombo"));
  // Must stay the first entry: selectEntry falls back to index 0 when the saved language has no
  // table among the resources.
  languageSelector_->addItem(i18n_.tr(QStringLiteral("me.follow_system")), QString());
  const QStringList files = QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  for (const QString& file : files) {
    // Cuts the five characters of ".json": "en.json" gives the code "en", which becomes the
    // entry's data and is what gets saved.
    const QString code = file.chopped(5);
    // Names come from the process-wide cache: a later sign-in reads no table.
    const QString name = languageDisplayName(code);
    // A language without a known display name is listed under its code rather than as a blank
    // entry.
    languageSelector_->addItem(name.isEmpty() ? code : name, code);
  }
  // Comes before the connect below: restoring the saved language through a connected box would
  // save it again and ask for a restart.
  selectEntry(languageSelector_, savedUiLanguage());
  // Measured from the entries, so it has to follow the last addItem.
  languageSelector_->setMinimumWidth(comboWidthForItems(languageSelector_));
  connect(languageSelector_, &QComboBox::currentIndexChanged, this, &MeDetail::onLanguageChosen);

  // Kept in a member because setGeneralSettings later inserts rows at fixed indexes of this
  // layout.
  generalLayout_ = new QVBoxLayout(pane);
  generalLayout_->setContentsMargins(0, 0, 0, 0);
  generalLayout_->setSpacing(0);
  generalLayout_->addWidget(settingsGroupHead(i18n_.tr(QStringLiteral("settings.group_display")), pane));
  QWidget* languageRow = labeledControlRow(i18n_.tr(QStringLiteral("me.language")), languageSelector_, pane);
  standardMetrics(languageRow);
  generalLayout_->addWidget(languageRow);
  markSettingsGroupEnds(generalLayout_);
  return pane;
}

// Slider position i stands for chatFontSizeNames().at(i), so the order of that list is the order
// along the slider. Besides returning the block, this sets fontSlider_, which setGeneralSettings
// connects right after the call.
QWidget* MeDetail::buildChatFontSlider(QWidget* parent) {
  auto* block = new QWidget(parent);
  block->setFixedWidth(190);
  auto* slider = new TickSlider(block);
  slider->setObjectName(QStringLiteral("chatFontSlider"));
  slider->setOrientation(Qt::Horizontal);
  slider->setRange(0, static_cast<int>(chatFontSizeNames().size()) - 1);
  slider->setPageStep(1);
  slider->setSingleStep(1);
  slider->setTickPosition(QSlider::NoTicks);
  // Without tracking, valueChanged comes when the handle is released and not at every step of a
  // drag, so one drag sends one change.
  slider->setTracking(false);
  slider->setCursor(Qt::PointingHandCursor);
  auto* names = new QHBoxLayout;
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(6);
  int namesWidth = 0;
  bool first = true;
  for (const QString& size : chatFontSizeNames()) {
    // Stretch goes between names only, which keeps the first name at the left end of the slider
    // and the last at the right end.
    if (!first) names->addStretch(1);
    first = false;
    auto* label = new QLabel(i18n_.tr(QStringLiteral("me.chat_font_size_") + size), block);
    label->setObjectName(QStringLiteral("contactSub"));
    // Applies the style sheet's font now; otherwise the width below would be measured with the
    // default font.
    label->ensurePolished();
    // Each name counts with 6 pixels of room. Four names of 50 pixels give 4 * 56 = 224, wider
    // than 190, so the block becomes 224; four names of 30 give 144 and the block stays at 190.
    namesWidth += label->fontMetrics().horizontalAdvance(label->text()) + 6;
    names->addWidget(label);
  }
  // Longer size names than the block was drawn for would run into each other.
  block->setFixedWidth(qMax(190, namesWidth));
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(slider);
  layout->addLayout(names);
  fontSlider_ = slider;
  return block;
}

// Adds the rows that need the settings object, which is used but not owned. The finished layout
// is: 0 head, 1 theme, 2 font size, 3 language, 4 translation, then a gap and the features group.
// The insert indexes depend on each other, so moving one row means checking them all.
void MeDetail::setGeneralSettings(GeneralSettings* settings) {
  // A second object is ignored too: the controls stay bound to the first one, and no row is added
  // twice.
  if (!settings || settings_) return;
  settings_ = settings;
  QWidget* pane = generalPane_;
  auto tr = [this](const char* key) { return i18n_.tr(QLatin1String(key)); };

  themeSelector_ = new QComboBox(pane);
  themeSelector_->addItem(tr("me.theme_system"), themePreferenceName(ThemePreference::System));
  themeSelector_->addItem(tr("me.theme_light"), themePreferenceName(ThemePreference::Light));
  themeSelector_->addItem(tr("me.theme_dark"), themePreferenceName(ThemePreference::Dark));
  themeSelector_->setMinimumWidth(comboWidthForItems(themeSelector_));
  QWidget* themeRow = labeledControlRow(tr("me.theme_theme"), themeSelector_, pane);
  standardMetrics(themeRow);
  // Goes directly under the group head and pushes the language row from index 1 to 2.
  generalLayout_->insertWidget(1, themeRow);
  connect(themeSelector_, &QComboBox::currentIndexChanged, this, [this] {
    // While applying_ is set, a new index is not a choice by the user and must not be sent to the
    // settings again. The other handlers for these settings check the same flag.
    if (!applying_) chooseTheme(parseThemePreference(themeSelector_->currentData().toString()));
  });

  // buildChatFontSlider sets fontSlider_, so this line must come before the connect on it below.
  QWidget* fontRow = labeledControlRow(tr("me.chat_font_size_label"), buildChatFontSlider(pane), pane);
  fontRow->layout()->setContentsMargins(0, 7, 0, 13);
  fontRow->setMinimumHeight(67);
  // Pushes the language row on to index 3, so index 4 used for the translation row is the place
  // right after it.
  generalLayout_->insertWidget(2, fontRow);
  connect(fontSlider_, &QSlider::valueChanged, this, [this](int value) {
    // The range check protects the at() call below, which must not get an index outside the list.
    if (applying_ || value < 0 || value >= chatFontSizeNames().size()) return;
    chooseChatFontSize(chatFontSizeNames().at(value));
  });

  translationSelector_ = new QComboBox(pane);
  translationSelector_->setObjectName(QStringLiteral("translationCombo"));
  translationSelector_->addItem(tr("settings.translation_follow"), QString());
  for (const QString& code : translationTargetLanguages()) {
    const QString name = languageDisplayName(code);
    translationSelector_->addItem(name.isEmpty() ? code : name, code);
  }
  translationSelector_->setMinimumWidth(comboWidthForItems(translationSelector_));
  QWidget* translationRow =
      labeledControlRow(tr("settings.translation_target"), translationSelector_, pane, tr("settings.translation_note"));
  standardMetrics(translationRow);
  generalLayout_->insertWidget(4, translationRow);
  connect(translationSelector_, &QComboBox::currentIndexChanged, this, [this] {
    if (!applying_) chooseTranslationTarget(translationSelector_->currentData().toString());
  });

  listModeSelector_ = new QComboBox(pane);
  listModeSelector_->addItem(tr("me.conv_list_standard"), QStringLiteral("standard"));
  listModeSelector_->addItem(tr("me.conv_list_compact"), QStringLiteral("compact"));
  // From here on rows are appended, not inserted, so the display group has to be complete by now.
  generalLayout_->addSpacing(24);
  generalLayout_->addWidget(settingsGroupHead(tr("settings.group_features"), pane));
  listModeSelector_->setMinimumWidth(comboWidthForItems(listModeSelector_));
  QWidget* listRow = labeledControlRow(tr("me.conv_list_mode"), listModeSelector_, pane);
  standardMetrics(listRow);
  generalLayout_->addWidget(listRow);
  connect(listModeSelector_, &QComboBox::currentIndexChanged, this, [this] {
    if (!applying_) chooseConvListMode(listModeSelector_->currentData().toString());
  });

  auto* emoji = new ToggleSwitch(pane);
  emoji->setObjectName(QStringLiteral("emojiAutoplay"));
  emojiSwitch_ = emoji;
  QWidget* emojiRow = labeledControlRow(tr("me.emoji_autoplay"), emoji, pane);
  standardMetrics(emojiRow);
  generalLayout_->addWidget(emojiRow);

  auto* launch = new ToggleSwitch(pane);
  launch->setObjectName(QStringLiteral("loginStart"));
  launch->setAccessibleName(tr("desktop.login_start"));
  // The state comes from the system's launch entry, not from GeneralSettings. It is set before the
  // connect, so showing it does not write it back through onLaunchToggled.
  launch->setChecked(isLaunchAtLoginEnabled());
  launchSwitch_ = launch;
  QWidget* launchRow = labeledControlRow(tr("desktop.login_start"), launch, pane);
  standardMetrics(launchRow);
  generalLayout_->addWidget(launchRow);
  connect(launch, &ToggleSwitch::toggled, this, &MeDetail::onLaunchToggled);

  // Runs a second time because the group ends have moved: the language row was the last one when
  // the pane was built, and now the translation row closes the first group.
  markSettingsGroupEnds(generalLayout_);
  connect(emoji, &ToggleSwitch::toggled, this, [this](bool on) {
    if (!applying_) chooseEmojiAutoplay(on);
  });

  // StrongFocus accepts Tab and click but not the wheel, so scrolling the page with the pointer
  // over a control does not move the focus to it.
  for (QWidget* control : {static_cast<QWidget*>(themeSelector_), static_cast<QWidget*>(fontSlider_),
                           static_cast<QWidget*>(languageSelector_), static_cast<QWidget*>(translationSelector_),
                           static_cast<QWidget*>(listModeSelector_)})
    control->setFocusPolicy(Qt::StrongFocus);
  // By default Tab follows the order of creation, and the language box was created before the
  // rest. The calls chain the controls in the order they are seen, each one placed after the one
  // before.
  QWidget::setTabOrder(themeSelector_, fontSlider_);
  QWidget::setTabOrder(fontSlider_, languageSelector_);
  QWidget::setTabOrder(languageSelector_, translationSelector_);
  QWidget::setTabOrder(translationSelector_, listModeSelector_);
  QWidget::setTabOrder(listModeSelector_, emoji);

  // Connected before the first fill below, so no later change of the settings is missed.
  connect(settings_, &GeneralSettings::changed, this, &MeDetail::applyGeneralSettings);
  applyGeneralSettings();
}

// Common end of the choose methods. After a failure the control still shows the choice that was
// refused, so the controls are filled again from the settings as well as showing the error.
void MeDetail::chooseReply(int code) {
  if (code == 0) return;
  toast(replyErrorText(code, i18n_));
  applyGeneralSettings();
}

// Does nothing until setGeneralSettings has run. The reply may arrive after this widget is gone,
// so the callback holds a QPointer and checks it instead of capturing this. The other choose
// methods follow the same pattern.
void MeDetail::chooseTheme(ThemePreference theme) {
  if (!settings_) return;
  QPointer<MeDetail> self(this);
  settings_->setTheme(theme, [self](int code) {
    if (self) self->chooseReply(code);
  });
}

// The size is passed on unchecked; the slider's handler takes it from chatFontSizeNames(), and
// other callers should too.
void MeDetail::chooseChatFontSize(const QString& size) {
  if (!settings_) return;
  QPointer<MeDetail> self(this);
  settings_->setChatFontSize(size, [self](int code) {
    if (self) self->chooseReply(code);
  });
}

void MeDetail::chooseTranslationTarget(const QString& language) {
  if (!settings_) return;
  QPointer<MeDetail> self(this);
  settings_->setTranslationTarget(language, [self](int code) {
    if (self) self->chooseReply(code);
  });
}

// The mode is the data of a list entry, "standard" or "compact", not its translated text.
void MeDetail::chooseConvListMode(const QString& mode) {
  if (!settings_) return;
  QPointer<MeDetail> self(this);
  settings_->setConvListMode(mode, [self](int code) {
    if (self) self->chooseReply(code);
  });
}

void MeDetail::chooseEmojiAutoplay(bool on) {
  if (!settings_) return;
  QPointer<MeDetail> self(this);
  settings_->setEmojiAutoplay(on, [self](int code) {
    if (self) self->chooseReply(code);
  });
}

// Unlike the choose methods this gets its result at once, with no reply to wait for. After a
// failure the switch goes back to what the system reports, and then the user is told.
void MeDetail::onLaunchToggled(bool on) {
  if (setLaunchAtLogin(on)) return;
  {
    // setChecked emits toggled, which would call this method again. If switching on fails, the
    // switch returns to off, and without the blocker that would start a second attempt with false.
    // The scope ends the blocking before any box opens.
    const QSignalBlocker blocker(launchSwitch_);
    launchSwitch_->setChecked(isLaunchAtLoginEnabled());
  }
  const QString text = i18n_.tr(QStringLiteral("desktop.login_start_failed"));
  if (launchFailureBox) {
    launchFailureBox(text);
    return;
  }
  // This box is modal and returns only when it is closed, so the switch is put right before it.
  QMessageBox::warning(this, i18n_.tr(QStringLiteral("app.name")), text, QMessageBox::Ok);
}

// Saved before the question is asked, so the choice is kept even when the user restarts later.
// There is no applying_ check here: code that changes the index of the connected box would save
// and ask as well.
void MeDetail::onLanguageChosen() {
  saveUiLanguage(languageSelector_->currentData().toString());
  showLanguageRestartBox();
}

void MeDetail::showLanguageRestartBox() {
  if (languageRestartAnswer) {
    if (languageRestartAnswer()) emit relaunchRequested();
    return;
  }
  // open() returns at once, so the answer arrives through the button's signal and the box deletes
  // itself when closed. The later button needs no handler, as the language is already saved.
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("languageRestartBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::NoIcon);
  box->setText(i18n_.tr(QStringLiteral("me.language_restart")));
  QPushButton* now = box->addButton(i18n_.tr(QStringLiteral("me.language_restart_now")), QMessageBox::AcceptRole);
  now->setObjectName(QStringLiteral("languageRestartNow"));
  box->addButton(i18n_.tr(QStringLiteral("update.later")), QMessageBox::RejectRole);
  box->setDefaultButton(now);
  box->setWindowModality(Qt::WindowModal);
  connect(now, &QPushButton::clicked, this, &MeDetail::relaunchRequested);
  box->open();
}

// Needs no GeneralSettings: every control reads its start value from the notification preferences
// and writes each change straight back. The start values are set before the connects at the end,
// so building the pane saves nothing.
QWidget* MeDetail::buildNotifyPane(QWidget* parent) {
  auto* pane = new QWidget(parent);
  pane->setObjectName(QStringLiteral("notifyPane"));
  auto tr = [this](const char* key) { return i18n_.tr(QLatin1String(key)); };

  auto* master = new ToggleSwitch(pane);
  master->setChecked(notificationsEnabled());
  auto* detail = new QComboBox(pane);
  detail->setObjectName(QStringLiteral("notifyDetailCombo"));
  // The number stored with each entry is the saved mode, so entries can be reordered or
  // retranslated without changing what a saved value means. An unknown mode shows the first entry.
  detail->addItem(tr("notify.detail_full"), 0);
  detail->addItem(tr("notify.detail_name"), 1);
  detail->addItem(tr("notify.detail_none"), 2);
  selectEntry(detail, notificationDetailMode());
  // As wide as its longest entry, the closed box and its open list show every choice whole; where
  // the row is too narrow for it beside its title, it goes under the title.
  detail->setMinimumWidth(comboWidthForItems(detail));
  // Sets the tooltip for the entry already selected; the connect below only covers later changes.
  detail->setToolTip(detail->currentText());
  connect(detail, &QComboBox::currentTextChanged, detail, &QComboBox::setToolTip);
  // Sets the same dependency at the start that the master's handler keeps up later. The call sound
  // is left out on purpose of that handler too and stays usable with notifications off.
  detail->setEnabled(master->isChecked());
  auto* sound = new ToggleSwitch(pane);
  sound->setChecked(messageSoundEnabled());
  sound->setEnabled(master->isChecked());
  auto* callSound = new ToggleSwitch(pane);
  callSound->setObjectName(QStringLiteral("callSoundSwitch"));
  callSound->setChecked(callRingtoneEnabled());
  auto* openSystem = new QPushButton(tr("notify.open_system"), pane);
  openSystem->setObjectName(QStringLiteral("openSystemNotify"));

  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(settingsGroupHead(tr("settings.tab_notify"), pane));
  QWidget* bannerRow = labeledControlRow(tr("notify.banner"), openSystem, pane, tr("notify.banner_note"));
  bannerRow->setMinimumHeight(66);
  layout->addWidget(bannerRow);
  // Where the system offers no notification settings page to open, the row would do nothing.
  bannerRow->setVisible(canOpenSystemNotificationSettings());
  layout->addWidget(labeledControlRow(tr("me.notifications"), master, pane));
  layout->addWidget(labeledControlRow(tr("notify.detail"), detail, pane));
  layout->addWidget(labeledControlRow(tr("me.notification_sound"), sound, pane));
  layout->addWidget(labeledControlRow(tr("notify.call_sound"), callSound, pane));
  layout->addSpacing(16);
  auto* momentsDot = new ToggleSwitch(pane);
  momentsDot->setObjectName(QStringLiteral("momentsDotSwitch"));
  momentsDot->setChecked(momentsDotEnabled());
  layout->addWidget(settingsGroupHead(tr("notify.discover_manage"), pane, tr("notify.discover_manage_note")));
  layout->addWidget(labeledControlRow(tr("moment.title"), momentsDot, pane));
  layout->addSpacing(16);
  auto* momentsNotice = new ToggleSwitch(pane);
  momentsNotice->setObjectName(QStringLiteral("momentsNoticeSwitch"));
  momentsNotice->setChecked(momentsNoticeDotEnabled());
  layout->addWidget(settingsGroupHead(tr("notify.moments_notice"), pane));
  layout->addWidget(labeledControlRow(tr("notify.moments_notice_only"), momentsNotice, pane));
  markSettingsGroupEnds(layout);

  // Switching off only greys out the two dependent controls; their saved values stay and show
  // again when it is switched on.
  connect(master, &ToggleSwitch::toggled, this, [detail, sound](bool on) {
    setNotificationsEnabled(on);
    detail->setEnabled(on);
    sound->setEnabled(on);
  });
  connect(detail, &QComboBox::currentIndexChanged, this, [detail](int index) {
    // A combo box reports -1 when nothing is selected, which has no mode to save.
    if (index >= 0) setNotificationDetailMode(detail->itemData(index).toInt());
  });
  connect(sound, &ToggleSwitch::toggled, this, [](bool on) { setMessageSoundEnabled(on); });
  connect(callSound, &ToggleSwitch::toggled, this, [](bool on) { setCallRingtoneEnabled(on); });
  connect(openSystem, &QPushButton::clicked, this, [this] {
    if (!openSystemNotificationSettings()) toast(i18n_.tr(QStringLiteral("notify.open_system_failed")));
  });
  connect(momentsDot, &ToggleSwitch::toggled, this, [this](bool on) {
    // Saved before the signal, so a slot that reads the preference gets the new value. The notice
    // switch below keeps the same order.
    setMomentsDotEnabled(on);
    emit discoverDotsChanged();
  });
  connect(momentsNotice, &ToggleSwitch::toggled, this, [this](bool on) {
    setMomentsNoticeDotEnabled(on);
    emit discoverDotsChanged();
  });
  return pane;
}

}  // namespace pellumo::desktop
