/*
 * Builds and runs the conversation view: a header, the message list, the composer with its tools,
 * and overlays such as the toast and a side panel. setConversation switches the panel to a chat;
 * actions such as choosing files or starting a call leave it as signals carrying convId_, so code
 * that waits for an answer compares the id again afterwards. Composer visibility goes through
 * setComposerVisible, which combines the caller's wish with the system-chat and blocked states.
 * Older history loads in a loop of requestOlder, prependHistory and a queued fill check, with
 * history_ tracking the phase.
 */
#include "desktop/chat/panel/chat_panel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "desktop/capture/capture_hide_window.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/composer_bar.h"
#include "desktop/chat/composer/composer_tool_rules.h"
#include "desktop/chat/composer/composer_toolbar.h"
#include "desktop/chat/composer/voice_record_bar.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/popup_corners.h"
#include "desktop/ui/popup_placement.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {
namespace {

// Hooks supplied from outside for panels in general, not for one instance. An unset hook is a
// valid state, and the code that uses one tests it first.
struct PanelServices {
  std::function<bool(const QString&)> systemAccountChat;
  ChatPanel::CaptureStarter captureStarter;
  ChatPanel::EmojiPopupFactory emojiPopup;
  ChatPanel::OcrOpener ocrOpener;
};

PanelServices& services() {
  // A function-local static is created on first use, so a hook can be set before any panel exists.
  // Setting one does not refresh open panels; they read it again the next time the visibility of
  // the tool is worked out.
  static PanelServices s;
  return s;
}

constexpr int kMentionListMaxHeight = 180;
// The room on each side of the header's title; less beside the back button.
constexpr int kTitleGap = 12;
constexpr int kTitleGapAfterBack = 4;
// The capture tool needs a folder for the picture and a capture service to take it.
bool captureAvailable(const QString& filesDir) { return !filesDir.isEmpty() && services().captureStarter != nullptr; }

QPushButton* headerButton(QWidget* parent, const char* name, int icon, int size) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  setButtonLineIcon(button, icon, size);
  button->hide();
  return button;
}

}  // namespace

// ---- services of later parts ----

void ChatPanel::setSystemAccountChatTest(std::function<bool(const QString&)> test) {
  services().systemAccountChat = std::move(test);
}
void ChatPanel::setCaptureStarter(CaptureStarter starter) { services().captureStarter = std::move(starter); }
void ChatPanel::setEmojiPopupFactory(EmojiPopupFactory factory) { services().emojiPopup = std::move(factory); }
void ChatPanel::setOcrOpener(OcrOpener opener) { services().ocrOpener = std::move(opener); }

bool ChatPanel::isSystemAccountChat(const QString& convId) {
  const auto& test = services().systemAccountChat;
  return test && test(convId);
}

// ---- construction ----

ChatPanel::ChatPanel(const I18n& i18n, QWidget* parent, bool naturalTitleWidth) : QWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("chatPanel"));
  setAttribute(Qt::WA_StyledBackground);
  // The order matters: buildHeader creates bodyLayout_, and buildComposer fills that layout and
  // connects to list_, so both must exist before it runs.
  buildHeader(naturalTitleWidth);

  historyBar_ = new QPushButton(this);
  historyBar_->setObjectName(QStringLiteral("historyBar"));
  historyBar_->setFlat(true);
  historyBar_->setFocusPolicy(Qt::NoFocus);
  historyBar_->hide();
  connect(historyBar_, &QPushButton::clicked, this, [this] {
    if (history_.phase == HistoryPhase::Failed && !convId_.isEmpty()) requestOlder();
  });

  // The toast belongs to no layout: placeToast positions it by hand over the panel. It ignores the
  // mouse, so what lies beneath stays clickable while it shows.
  toast_ = new QLabel(this);
  toast_->setObjectName(QStringLiteral("chatToast"));
  toast_->setAlignment(Qt::AlignCenter);
  toast_->setWordWrap(true);
  toast_->setAttribute(Qt::WA_TransparentForMouseEvents);
  toast_->hide();
  toastTimer_.setSingleShot(true);
  connect(&toastTimer_, &QTimer::timeout, toast_, &QWidget::hide);

  list_ = new MessageListView(i18n_, this);
  connectList();
  buildComposer();

  setAcceptDrops(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(header_);
  outer->addWidget(divider_);
  outer->addLayout(bodyLayout_, 1);
}

ChatPanel::~ChatPanel() = default;

void ChatPanel::buildHeader(bool naturalTitleWidth) {
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("chatHeader"));
  header_->setFixedHeight(47);
  // A long name ends in "…" where the header is too narrow for it. The room on each side of it lies
  // in a box around it, not inside it: the title elides at its own width.
  titleBox_ = new QWidget(header_);
  titleBox_->setObjectName(QStringLiteral("chatTitleBox"));
  titleLabel_ = new ElidingLabel(titleBox_);
  titleLabel_->setObjectName(QStringLiteral("chatTitle"));
  auto* titleLayout = new QHBoxLayout(titleBox_);
  titleLayout->setSpacing(0);
  titleLayout->addWidget(titleLabel_);
  // A Latin name in a right-to-left page starts at the page's leading edge too.
  alignToLeadingEdge(titleLabel_);
  if (i18n_.language == QLatin1String("zh-CN")) {
    QFont font = titleLabel_->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    titleLabel_->setFont(font);
  }
  infoButton_ = headerButton(header_, "chatInfoButton", 79, 20);
  infoButton_->setToolTip(i18n_.tr(QStringLiteral("group.info_button")));
  infoButton_->setAccessibleName(infoButton_->toolTip());
  connect(infoButton_, &QPushButton::clicked, this, &ChatPanel::onInfoClicked);

  importButton_ = headerButton(header_, "chatImportButton", 51, 10);
  importButton_->setFixedWidth(14);
  importButton_->setToolTip(i18n_.tr(QStringLiteral("chat.import_from_phone")));
  importButton_->setAccessibleName(importButton_->toolTip());
  importMenu_ = new QMenu(this);
  importMenu_->setObjectName(QStringLiteral("chatImportMenu"));
  QAction* importAction = importMenu_->addAction(i18n_.tr(QStringLiteral("chat.import_from_phone")));
  connect(importAction, &QAction::triggered, this,
          [this] { showToast(i18n_.tr(QStringLiteral("chat.import_from_phone_hint"))); });
  connect(importButton_, &QPushButton::clicked, this, [this] { popupMenuAt(importMenu_, importButton_, PopupSide::Below); });

  backButton_ = headerButton(header_, "attachButton", 65, 25);
  backButton_->setToolTip(i18n_.tr(QStringLiteral("common.back")));
  backButton_->setAccessibleName(backButton_->toolTip());
  connect(backButton_, &QPushButton::clicked, this, &ChatPanel::backRequested);

  headerLayout_ = new QHBoxLayout(header_);
  headerLayout_->setSpacing(0);
  headerLayout_->addWidget(backButton_);
  if (naturalTitleWidth) {
    headerLayout_->addWidget(titleBox_);
    headerLayout_->addStretch(1);
  } else {
    headerLayout_->addWidget(titleBox_, 1);
  }
  headerLayout_->addWidget(infoButton_);
  headerLayout_->addWidget(importButton_);
  setBackButtonVisible(false);

  divider_ = new QWidget(this);
  divider_->setObjectName(QStringLiteral("chatHeaderDivider"));
  divider_->setAttribute(Qt::WA_StyledBackground);
  divider_->setFixedHeight(1);

  bodyLayout_ = new QVBoxLayout;
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
}

void ChatPanel::connectList() {
  connect(list_, &MessageListView::recallExpired, this, [this] { showToast(i18n_.errorText(3012)); });
  connect(list_, &MessageListView::nearTop, this, [this] {
    if (!convId_.isEmpty()) requestOlder();
  });
  connect(list_, &MessageListView::avatarClicked, this, &ChatPanel::profileRequested);
  connect(list_, &MessageListView::avatarDoubleClicked, this,
          [this](const QString& userId) { emit patRequested(convId_, userId); });
  connect(list_, &MessageListView::quoteClicked, this, [this](qulonglong seq) { jumpToMessage(seq); });
  connect(list_, &MessageListView::jumpRequested, this, [this](qulonglong seq) { jumpToMessage(seq); });
  connect(list_, &MessageListView::nearBottom, this, [this] {
    if (!convId_.isEmpty() && list_->hasNewerRows()) emit newerRequested(convId_, list_->newestSeq());
  });
  connect(list_, &MessageListView::newestRequested, this, [this] {
    if (!convId_.isEmpty()) emit newestRequested(convId_);
  });
  // Older rows dropped far below the reader are read again from the store when scrolled back to.
  connect(list_, &MessageListView::rowsDropped, this, [this](const QStringList&, bool newer) {
    // Dropping rows at the newer end leaves the older edge in place, so history_ needs no update.
    // When older rows go, it is handed the new oldest sequence, because requestOlder sends
    // history_.oldestSeq with its signal.
    if (newer) return;
    history_.rowsDropped(list_->oldestSeq());
    refreshHistoryBar();
  });
  // Mentions from the list need an input that can take them: enabled for mentions, shown, and with
  // no selection in progress. isVisibleTo(this) tests the input relative to the panel, so the
  // answer holds even while the panel itself is not on screen.
  list_->canMention = [this] {
    return input_ && input_->mentionsEnabled() && input_->isVisibleTo(this) && !list_->isSelecting();
  };
}

// Creates the composer card, the bars around it and their wiring, then stacks them with the list
// in bodyLayout_. input_ comes first because the bars, the mention list and the send button
// connect to it directly.
void ChatPanel::buildComposer() {
  composerCard_ = new QFrame(this);
  composerCard_->setObjectName(QStringLiteral("composerCard"));
  input_ = new ChatInput(composerCard_, 3);
  input_->setAccessibleName(i18n_.tr(QStringLiteral("chat.input_a11y")));

  tools_ = new ComposerToolbar(i18n_, composerCard_);
  connect(tools_->emoji, &QPushButton::clicked, this, &ChatPanel::onEmojiClicked);
  connect(tools_->favorite, &QPushButton::clicked, this, [this] { emit favoritePickRequested(convId_); });
  connect(tools_->file, &QPushButton::clicked, this, &ChatPanel::onFileClicked);
  connect(tools_->capture, &QPushButton::clicked, this, &ChatPanel::startCapture);
  connect(tools_->capture, &QWidget::customContextMenuRequested, this, &ChatPanel::showCaptureContextMenu);
  connect(tools_->captureDropdown, &QPushButton::clicked, this, &ChatPanel::showCaptureDropdown);
  connect(tools_->redPacket, &QPushButton::clicked, this, [this] { emit coinRequested(convId_, true); });
  connect(tools_->transfer, &QPushButton::clicked, this, [this] { emit coinRequested(convId_, false); });
  connect(tools_->sticker, &QPushButton::clicked, this, [this] { emit stickersRequested(convId_, tools_->more); });
  connect(tools_->history, &QPushButton::clicked, this, [this] { emit historySearchRequested(convId_); });
  connect(tools_->voiceCall, &QPushButton::clicked, this, [this] { emit callRequested(convId_, false); });
  connect(tools_->videoCall, &QPushButton::clicked, this, [this] { emit callRequested(convId_, true); });
  connect(tools_->more, &QPushButton::clicked, this, &ChatPanel::showMoreMenu);
  connect(tools_->voiceMessage, &QPushButton::clicked, this, &ChatPanel::startVoiceMessage);

  voiceBar_ = new VoiceRecordBar(i18n_, this);
  connect(voiceBar_, &VoiceRecordBar::notice, this, &ChatPanel::showToast);
  // The recording goes out under convId_ as it is at that moment; setConversation cancels a
  // running recording before it changes convId_.
  connect(voiceBar_, &VoiceRecordBar::recorded, this, [this](const QString& path, const QString& mime, qlonglong ms) {
    emit voiceRecorded(convId_, path, mime, ms);
  });
  // Counterpart of startVoiceMessage, which hid the composer: when the bar reports its end, the
  // composer and the focus return.
  connect(voiceBar_, &VoiceRecordBar::ended, this, [this] {
    setComposerVisible(true);
    input_->setFocus(Qt::OtherFocusReason);
  });

  editBar_ = new ComposerBar(i18n_, QStringLiteral("editBar"), this);
  editBar_->label()->setText(i18n_.tr(QStringLiteral("chat.editing")));
  connect(editBar_, &ComposerBar::cancelRequested, input_, &ChatInput::cancelEdit);
  connect(input_, &ChatInput::editModeChanged, editBar_, &QWidget::setVisible);
  quoteBar_ = new ComposerBar(i18n_, QStringLiteral("quoteBar"), this);
  connect(quoteBar_, &ComposerBar::cancelRequested, input_, &ChatInput::clearQuote);
  connect(input_, &ChatInput::quoteChanged, this, &ChatPanel::onQuoteChanged);
  connect(input_, &ChatInput::textTooLong, this, [this](int max) {
    showToast(i18n_.trCount(QStringLiteral("chat.text_too_long"), max,
                            {{QStringLiteral("max"), QString::number(max)}}));
  });
  connect(input_, &ChatInput::filesPasted, this, &ChatPanel::sendFilesConfirmed);
  connect(input_, &ChatInput::imagePasted, this, &ChatPanel::onImagePasted);

  mentionList_ = new QListWidget(this);
  mentionList_->setObjectName(QStringLiteral("mentionList"));
  mentionList_->setFocusPolicy(Qt::NoFocus);
  mentionList_->setMaximumHeight(kMentionListMaxHeight);
  mentionList_->hide();
  connect(input_, &ChatInput::mentionQueryChanged, this, &ChatPanel::updateMentionList);
  connect(input_, &ChatInput::mentionConfirm, this, [this] { pickMention(mentionList_->currentRow()); });
  connect(input_, &ChatInput::mentionDismissed, this, [this] { updateMentionList(false, QString()); });
  connect(input_, &ChatInput::mentionNavigate, this, &ChatPanel::onMentionNavigate);
  connect(mentionList_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { pickMention(mentionList_->row(item)); });
  connect(list_, &MessageListView::mentionRequested, this,
          [this](const QString& userId, const QString& name) { input_->insertMention({userId, name}); });
  connect(list_, &MessageListView::reeditRequested, this, [this](const QString& text) {
    input_->setPlainText(text);
    input_->moveCursor(QTextCursor::End);
    input_->setFocus(Qt::OtherFocusReason);
  });

  sendButton_ = new QPushButton(i18n_.tr(QStringLiteral("chat.send")), composerCard_);
  sendButton_->setObjectName(QStringLiteral("sendButton"));
  sendButton_->setFocusPolicy(Qt::NoFocus);
  sendButton_->setEnabled(false);
  // The style must be applied before measuring, or the width could come from a different font than
  // the one drawn. A label 40 pixels wide gives 40 + 24 = 64; a 20 pixel label gives 44 and is
  // raised to 48.
  sendButton_->ensurePolished();
  sendButton_->setFixedWidth(std::max(48, sendButton_->fontMetrics().horizontalAdvance(sendButton_->text()) + 24));
  connect(sendButton_, &QPushButton::clicked, input_, &ChatInput::submit);
  connect(input_, &QPlainTextEdit::textChanged, this, &ChatPanel::updateSendButton);
  connect(input_, &ChatInput::composingChanged, this, &ChatPanel::updateSendButton);

  sendRow_ = new QWidget(composerCard_);
  sendRow_->setObjectName(QStringLiteral("sendRow"));
  auto* sendLayout = new QHBoxLayout(sendRow_);
  sendLayout->setContentsMargins(0, 0, 0, 0);
  sendLayout->setSpacing(9);
  sendLayout->addLayout(tools_->layout(), 1);
  sendLayout->addWidget(sendButton_);
  auto* cardLayout = new QVBoxLayout(composerCard_);
  cardLayout->setContentsMargins(4, 4, 11, 5);
  cardLayout->setSpacing(4);
  cardLayout->addWidget(input_);
  cardLayout->addWidget(sendRow_);

  sendBlockBar_ = new QLabel(this);
  sendBlockBar_->setObjectName(QStringLiteral("sendBlockBar"));
  sendBlockBar_->setAlignment(Qt::AlignCenter);
  sendBlockBar_->setWordWrap(true);
  sendBlockBar_->setTextFormat(Qt::PlainText);
  sendBlockBar_->setFixedHeight(130);
  sendBlockBar_->hide();

  bottomRow_ = new QHBoxLayout;
  bottomRow_->setContentsMargins(8, 0, 8, 8);
  bottomRow_->addWidget(composerCard_);
  bottomRow_->addWidget(sendBlockBar_);

  bodyLayout_->addWidget(historyBar_);
  bodyLayout_->addWidget(list_, 1);
  bodyLayout_->addWidget(editBar_);
  bodyLayout_->addWidget(quoteBar_);
  bodyLayout_->addWidget(mentionList_);
  bodyLayout_->addLayout(bottomRow_);
  bodyLayout_->addWidget(voiceBar_);
}

// Puts a bar at a fixed place above the history bar, whatever order the bars are installed in.
// Slots fill the start of the layout in ascending order, and empty ones take no position: with
// slots 0 and 2 filled, a bar for slot 1 goes in at index 1. A bar that is replaced leaves the
// layout but is neither hidden nor deleted here, so that remains with its owner.
void ChatPanel::installBodyBar(BodySlot slot, QWidget* bar) {
  if (!bar) return;
  const int wanted = static_cast<int>(slot);
  while (bodyBars_.size() <= wanted) bodyBars_.append(nullptr);
  if (bodyBars_.at(wanted)) bodyLayout_->removeWidget(bodyBars_.at(wanted));
  bodyBars_[wanted] = bar;
  int index = 0;
  for (int i = 0; i < wanted; ++i) {
    if (bodyBars_.at(i)) ++index;
  }
  bar->setParent(this);
  bodyLayout_->insertWidget(index, bar);
}

void ChatPanel::installSelectionBar(QWidget* bar) {
  if (!bar) return;
  if (selectionBar_) bottomRow_->removeWidget(selectionBar_);
  selectionBar_ = bar;
  bar->setParent(this);
  bottomRow_->addWidget(bar);
}

// ---- conversation ----

void ChatPanel::setConversation(const QString& convId, const QString& title, const MessageItems& items,
                                 quint64 oldestSeq) {
  input_->setConversation(convId);
  const bool system = isSystemAccountChat(convId);
  // The composer needs recomputing here only when the chat changes between a system account and an
  // ordinary one. systemChat_ must be updated beforehand, because setComposerVisible reads it.
  if (system != systemChat_) {
    systemChat_ = system;
    setComposerVisible(true);
  }
  // Setting the same chat again keeps the side panel and a recording. On a real change both end
  // while convId_ still names the old chat, so whatever they report still belongs to it. setTitle
  // and the tool buttons below read convId_ and need the new id.
  if (convId != convId_) {
    voiceBar_->cancel();
    closeSidePanel();
    convId_ = convId;
    emit conversationChanged(convId);
  }
  setTitle(title);
  // An id without one of the three prefixes hides the info button. A self chat is tested before
  // the s_ prefix further down, so it gets the history tooltip, matching onInfoClicked, which asks
  // for the history search there.
  const bool peer = convId.startsWith(QLatin1String("s_"));
  const bool known = peer || convId.startsWith(QLatin1String("g_")) || convId.startsWith(QLatin1String("c_"));
  infoButton_->setVisible(known);
  const bool self = isSelfChatId(convId);
  importButton_->setVisible(self);
  list_->setConversationId(convId);
  QString tip;
  if (self) {
    tip = i18n_.tr(QStringLiteral("chat.history"));
  } else if (peer) {
    tip = i18n_.tr(QStringLiteral("chatinfo.title"));
  } else {
    tip = i18n_.tr(QStringLiteral("group.info_button"));
  }
  infoButton_->setToolTip(tip);
  infoButton_->setAccessibleName(tip);
  updateToolButtons();
  tools_->emoji->setVisible(services().emojiPopup != nullptr && !input_->isHidden());
  // history_ starts afresh from the oldest row of this batch before the rows go in; the queued
  // fill check then asks for an older page if they do not fill the view.
  history_.reset(oldestSeq);
  list_->setItems(items);
  refreshHistoryBar();
  scheduleFillCheck();
  input_->setFocus(Qt::OtherFocusReason);
}

QString ChatPanel::title() const { return titleLabel_->fullText(); }

void ChatPanel::setTitle(const QString& title, qsizetype nameLength) {
  // A name from outside can be any length: the header takes a bounded prefix.
  const QString shown = clippedText(title, kLineTextLimit);
  // A negative length stands for "not given": the earlier one is kept as long as the shown text is
  // the same and falls to 0 with a new text. The comparison uses the clipped text, since that is
  // what the label holds.
  if (nameLength < 0) nameLength = shown == titleLabel_->fullText() ? titleNameLength_ : 0;
  titleNameLength_ = nameLength;
  titleLabel_->setFullText(shown, nameLength);
  if (convId_.startsWith(QLatin1String("s_"))) list_->setPeerName(shown);
}

// Also the place where the header margins are computed. Layout margins are physical, so the
// right-to-left case swaps sides by hand, while the inset stays on the left in both. With an inset
// of 70 and the back button shown, the left margin is 70 + 16 = 86 left to right and 70 + 8 = 78
// right to left.
void ChatPanel::setBackButtonVisible(bool visible) {
  backButton_->setVisible(visible);
  if (layoutDirection() == Qt::LeftToRight) {
    headerLayout_->setContentsMargins(headerInset_ + (visible ? 16 : 0), 0, 8, 0);
  } else {
    headerLayout_->setContentsMargins(headerInset_ + 8, 0, visible ? 16 : 0, 0);
  }
  setLeadingMargins(titleBox_->layout(), titleBox_, visible ? kTitleGapAfterBack : kTitleGap, 0, kTitleGap, 0);
}

void ChatPanel::setHeaderInset(int px) {
  headerInset_ = std::max(px, 0);
  setBackButtonVisible(!backButton_->isHidden());
}

void ChatPanel::addHeaderWidget(QWidget* widget) {
  if (!widget) return;
  widget->setParent(header_);
  headerLayout_->insertWidget(headerLayout_->indexOf(infoButton_), widget);
}

void ChatPanel::onInfoClicked() {
  if (sidePanel_) {
    closeSidePanel();
    return;
  }
  if (isSelfChatId(convId_)) {
    emit historySearchRequested(convId_);
    return;
  }
  emit infoRequested(convId_);
}

// ---- side panel ----

void ChatPanel::setBodyRightMargin(int right) {
  // resizeEvent comes through here on each resize, so an unchanged margin returns early instead of
  // invalidating the layout again.
  const QMargins m = bodyLayout_->contentsMargins();
  if (m.right() == right && m.left() == 0 && m.top() == 0 && m.bottom() == 0) return;
  bodyLayout_->setContentsMargins(0, 0, right, 0);
}

int ChatPanel::bodyRightMargin() const { return bodyLayout_->contentsMargins().right(); }

// Lays the panel along the right edge below the header. The body gives way only if at least 400
// pixels remain for it: a 300 pixel panel in a 1000 pixel view leaves 700 and pushes the body
// aside; in a 650 pixel view 350 would remain, so the margin is 0 and the panel covers part of the
// body.
void ChatPanel::layoutSidePanel() {
  if (!sidePanel_) return;
  const int w = width();
  const int a = std::min(w, sidePanel_->width());
  const int top = header_->geometry().bottom() + 1;
  sidePanel_->setGeometry(w - a, top, a, std::max(0, height() - top));
  setBodyRightMargin(w - a >= 400 ? a : 0);
}

// Takes over the panel given: it is reparented here, and closeSidePanel deletes it later. The
// previous panel is closed first, so the argument must not be the panel already shown. Null just
// closes.
void ChatPanel::showSidePanel(QWidget* panel) {
  closeSidePanel();
  sidePanel_ = panel;
  if (!sidePanel_) {
    setBodyRightMargin(0);
    return;
  }
  panel->setParent(this);
  layoutSidePanel();
  panel->show();
  panel->raise();
  panel->setFocus(Qt::OtherFocusReason);
}

void ChatPanel::closeSidePanel() {
  if (!sidePanel_) return;
  sidePanel_->hide();
  // Deletion waits for the event loop, because the close may be running from a signal of the panel
  // itself. The pointer is cleared at once so that the next layout no longer counts it.
  sidePanel_->deleteLater();
  sidePanel_ = nullptr;
  setBodyRightMargin(0);
}

void ChatPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A toast told before the panel was resized keeps to the panel's middle and its width's cap.
  if (!toast_->isHidden()) placeToast();
  if (sidePanel_) {
    layoutSidePanel();
  } else {
    setBodyRightMargin(0);
  }
}

// ---- toast ----

int ChatPanel::toastDurationMs(const QString& text) {
  // Up to 20 characters show for 1500 ms, and each further one adds 50: 30 characters give 2000,
  // and from 50 on the limit of 3000 holds.
  return static_cast<int>(std::min<qsizetype>(3000, 1500 + 50 * std::max<qsizetype>(0, text.size() - 20)));
}

void ChatPanel::showToast(const QString& shownText) {
  // A toast may carry names or texts from outside: a bounded prefix is laid out.
  const QString text = previewParagraphs(shownText);
  toast_->setText(text);
  placeToast();
  toast_->show();
  // The list and the bars were created after the toast and would be drawn over it without this.
  toast_->raise();
  toastTimer_.start(toastDurationMs(text));
}

void ChatPanel::placeToast() {
  const QString text = toast_->text();
  const int w = width();
  const int h = height();
  // Three fifths of the panel width, but never below 160: at 3 * w = 805 the division first gives
  // more, 161. A 600 pixel panel allows 360. The toast takes the width of its text on one line, at
  // least 160, and wraps once that exceeds the cap.
  const int cap = 3 * w >= 805 ? (3 * w) / 5 : 160;
  toast_->ensurePolished();
  const QMargins margins = toast_->contentsMargins();
  const int m = std::max(32, margins.left() + margins.right());
  const int want = m + toast_->fontMetrics().horizontalAdvance(text) + 4;
  toast_->setMaximumWidth(cap);
  toast_->setFixedWidth(std::min(cap, std::max(160, want)));
  toast_->setMinimumHeight(0);
  toast_->setMaximumHeight(QWIDGETSIZE_MAX);
  toast_->setFixedHeight(toast_->heightForWidth(toast_->width()));
  toast_->move((w - toast_->width()) / 2, (h - toast_->height()) / 2);
}

QString ChatPanel::toastText() const { return toast_->isVisibleTo(this) ? toast_->text() : QString(); }

// ---- sending files ----

bool ChatPanel::canSend() const { return !convId_.isEmpty() && !systemChat_ && sendBlockedText_.isEmpty(); }

// Drops folders, missing files and unreadable ones without a message, and turns the rest into
// absolute paths in their original order. The result can be empty, and the callers then send
// nothing.
QStringList ChatPanel::keepSendableFiles(const QStringList& paths) const {
  QStringList kept;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) continue;
    kept.append(info.absoluteFilePath());
  }
  return kept;
}

void ChatPanel::sendFiles(const QStringList& paths) {
  if (!canSend()) return;
  const QStringList kept = keepSendableFiles(paths);
  if (!kept.isEmpty()) emit filesChosen(convId_, kept);
}

void ChatPanel::sendFilesConfirmed(const QStringList& paths) {
  if (!canSend()) return;
  const QStringList kept = keepSendableFiles(paths);
  if (kept.isEmpty()) return;
  QPointer<ChatPanel> self(this);
  const QString conv = convId_;
  if (!confirmSend(kept, QImage()) || !self) return;
  emit filesChosen(conv, kept);
}

// True means that the user agreed, or that no hook is set, and that the same chat is still open
// and able to send. False covers a refusal, a switched chat and a deleted panel alike, so the
// callers simply stop.
bool ChatPanel::confirmSend(const QStringList& paths, const QImage& image) {
  if (!canSend()) return false;
  if (!sendConfirmHook) return true;
  const QString before = convId_;
  QPointer<ChatPanel> self(this);
  // The hook may run a modal dialog: the panel can be gone or switched when it returns.
  const bool accepted = sendConfirmHook(paths, image);
  // Reading convId_ or calling canSend on a deleted panel would be invalid, so this test has to
  // come first.
  if (!self) return false;
  return accepted && convId_ == before && canSend();
}

// While an input method is composing, the unfinished text is not part of toPlainText, so the
// button is enabled without looking at it; otherwise blank text disables it.
void ChatPanel::updateSendButton() {
  if (input_->isComposing()) {
    sendButton_->setEnabled(true);
    return;
  }
  sendButton_->setEnabled(!input_->toPlainText().trimmed().isEmpty());
}

void ChatPanel::onImagePasted(const QImage& image) {
  QPointer<ChatPanel> self(this);
  if (!confirmSend({}, image) || !self) return;
  if (sendPixmap(QPixmap::fromImage(image)).isEmpty()) showToast(i18n_.tr(QStringLiteral("chat.send_failed_retry")));
}

void ChatPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && canSend()) {
    event->acceptProposedAction();
    return;
  }
  event->ignore();
}

void ChatPanel::dropEvent(QDropEvent* event) {
  if (!canSend()) {
    event->ignore();
    return;
  }
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  event->acceptProposedAction();
  sendFilesConfirmed(paths);
}

// ---- painting ----

bool ChatPanel::event(QEvent* event) {
  const bool result = QWidget::event(event);
  // The composer's shadow is painted by the panel itself, so a layout change that may move the
  // card has to repaint the panel as well.
  if (event->type() == QEvent::LayoutRequest) update();
  return result;
}

void ChatPanel::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!composerCard_ || composerCard_->isHidden()) return;
  if (palette().color(QPalette::Window).lightness() < 128) return;
  // The card's soft shadow beside and below it; the card covers its inside.
  const QRect card = composerCard_->geometry();
  const QRect area = QRect(card.left() - 8, card.top(), card.width() + 16, card.height() + 8) & rect();
  composerShadow_.prepare(EdgePicture::around(area, card, 16), devicePixelRatioF(), card, 0, [&card](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 1));
    // Eight nearly transparent shapes lie on top of each other, from the largest to the smallest,
    // so the tone builds up towards the card. The outermost, n = 8, reaches 6 pixels past each
    // side and 8 below; the innermost reaches 0.75 and 1. They start at the card's top edge, so no
    // shadow rises above it.
    for (int n = 8; n >= 1; --n) {
      const qreal h = 0.75 * n;
      p.drawRoundedRect(QRectF(card.left() - h, card.top(), card.width() + 2 * h, card.height() + n), 8 + h, 8 + h);
    }
  });
  QPainter p(this);
  composerShadow_.draw(p, event->region());
}

// ---- composer tools ----

void ChatPanel::updateToolButtons() {
  ComposerToolInputs in;
  in.convId = convId_;
  // isHidden tells whether the input was hidden explicitly, so this is right even before the
  // window is shown, when isVisible would still be false.
  in.ready = !input_->isHidden();
  in.stickersEnabled = stickersEnabled_;
  in.coinsEnabled = coinsEnabled_;
  in.voiceCallsEnabled = voiceCallsEnabled_;
  in.groupCallsEnabled = groupCallsEnabled_;
  in.videoCallsEnabled = videoCallsEnabled_;
  tools_->update(in);
}

void ChatPanel::updateMoreButton() { tools_->updateMoreButton(); }

// Records what was asked for and shows the composer only if the chat is neither a system account
// nor blocked. The wish is kept in composerRequested_ so that setSendBlockedText can apply it
// again once the block is lifted. Tools such as capture and voice also need their own conditions,
// and updateToolButtons comes last because it reads whether the input is hidden.
void ChatPanel::setComposerVisible(bool visible) {
  composerRequested_ = visible;
  sendBlockBar_->setVisible(visible && !systemChat_ && !sendBlockedText_.isEmpty());
  const bool effective = visible && !systemChat_ && sendBlockedText_.isEmpty();
  for (QWidget* w : {static_cast<QWidget*>(input_), sendRow_, composerCard_, static_cast<QWidget*>(tools_->emoji),
                     static_cast<QWidget*>(tools_->file)}) {
    w->setVisible(effective);
  }
  if (effective) {
    // The emoji tool shows once an emoji panel exists to open.
    tools_->emoji->setVisible(services().emojiPopup != nullptr);
    tools_->favorite->setVisible(favoriteWanted_);
    tools_->capture->setVisible(captureAvailable(filesDir_));
    tools_->captureDropdown->setVisible(!tools_->capture->isHidden());
    tools_->voiceMessage->setVisible(voiceBar_->recorder() != nullptr);
    tools_->history->setVisible(historyWanted_);
  } else {
    for (QPushButton* b : {tools_->favorite, tools_->capture, tools_->captureDropdown, tools_->voiceMessage,
                           tools_->history}) {
      b->hide();
    }
  }
  updateToolButtons();
}

void ChatPanel::setSendBlockedText(const QString& text) {
  if (text == sendBlockedText_) return;
  sendBlockedText_ = text;
  sendBlockBar_->setText(text);
  if (!text.isEmpty()) {
    // Ends what depends on the composer. sendBlockedText_ is already set, so if cancelling makes
    // the voice bar report its end, the handler's setComposerVisible(true) still leaves the
    // composer hidden.
    voiceBar_->cancel();
    updateMentionList(false, QString());
  }
  setComposerVisible(composerRequested_);
}

void ChatPanel::setStickersEnabled(bool on) {
  stickersEnabled_ = on;
  updateToolButtons();
}
void ChatPanel::setCoinsEnabled(bool on) {
  coinsEnabled_ = on;
  updateToolButtons();
}
void ChatPanel::setVoiceCallsEnabled(bool on) {
  voiceCallsEnabled_ = on;
  updateToolButtons();
}
void ChatPanel::setGroupCallsEnabled(bool on) {
  groupCallsEnabled_ = on;
  updateToolButtons();
}
void ChatPanel::setVideoCallsEnabled(bool on) {
  videoCallsEnabled_ = on;
  updateToolButtons();
}

void ChatPanel::setFavoriteButtonVisible(bool on) {
  favoriteWanted_ = on;
  tools_->favorite->setVisible(on && input_->isVisibleTo(this));
}

void ChatPanel::setHistoryButtonVisible(bool on) {
  historyWanted_ = on;
  tools_->history->setVisible(on && !input_->isHidden());
  updateMoreButton();
}

void ChatPanel::setFilesDir(const QString& dir) {
  filesDir_ = dir;
  tools_->capture->setVisible(captureAvailable(dir) && input_->isVisibleTo(this));
  tools_->captureDropdown->setVisible(!tools_->capture->isHidden());
}

void ChatPanel::setVoiceRecorder(VoiceRecorder* recorder, const QString& dir) {
  voiceBar_->setRecorder(recorder, dir);
  tools_->voiceMessage->setVisible(recorder != nullptr && input_->isVisibleTo(this));
}

void ChatPanel::setCaptureShortcut(const QKeySequence& sequence) {
  const QString base = i18n_.tr(QStringLiteral("chat.capture"));
  tools_->setCaptureShortcutText(sequence.isEmpty()
                                     ? base
                                     : base + QStringLiteral(" (") + sequence.toString(QKeySequence::NativeText) + u')');
}

QString ChatPanel::captureToolTip() const { return tools_->capture->toolTip(); }

void ChatPanel::clickVideoCall() { tools_->videoCall->click(); }

void ChatPanel::showMoreMenu() {
  QMenu* menu = tools_->buildMoreMenu(this);
  popupMenuAt(menu, tools_->more, PopupSide::Below);
}

QStringList ChatPanel::moreMenuTexts() const {
  QMenu* menu = tools_->buildMoreMenu(const_cast<ChatPanel*>(this));
  QStringList texts;
  for (QAction* action : menu->actions()) texts.append(action->text());
  delete menu;
  return texts;
}

void ChatPanel::onEmojiClicked() {
  // The tool acts as a switch: if its popup is the active one it closes, otherwise a new popup is
  // made and emojiPopup_ points to that.
  if (emojiPopup_ && QApplication::activePopupWidget() == emojiPopup_.data()) {
    emojiPopup_->close();
    return;
  }
  const auto& factory = services().emojiPopup;
  if (!factory) return;
  QPointer<ChatPanel> self(this);
  emojiPopup_ = factory(
      i18n_, this, tools_->emoji, !tools_->sticker->isHidden(),
      [self](const QString& emoji) {
        if (self) self->input_->insertText(emoji);
      },
      [self] {
        if (self) emit self->stickersRequested(self->convId_, self->tools_->emoji);
      });
}

void ChatPanel::onFileClicked() {
  // Opened without a nested event loop: the panel may be deleted or switched while it is up.
  auto* dialog = new QFileDialog(this, i18n_.tr(QStringLiteral("chat.send_file")));
  dialog->setObjectName(QStringLiteral("sendFileDialog"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString before = convId_;
  connect(dialog, &QFileDialog::filesSelected, this, [this, before](const QStringList& paths) {
    if (paths.isEmpty() || convId_ != before) return;
    sendFiles(paths);
  });
  dialog->open();
}

// The result arrives through callbacks, each of which tests that the panel still exists. A picture
// is sent only if the chat is the one the capture began in and can still take it. Text recognition
// keeps the original chat id even if another chat is open by then.
void ChatPanel::startCapture() {
  const QString conv = convId_;
  const auto& starter = services().captureStarter;
  if (!starter) {
    showToast(i18n_.tr(QStringLiteral("chat.capture_failed")));
    return;
  }
  QPointer<ChatPanel> self(this);
  CaptureCallbacks callbacks;
  callbacks.started = [self](bool started) {
    if (self && !started) self->showToast(self->i18n_.tr(QStringLiteral("chat.capture_failed")));
  };
  callbacks.captured = [self, conv](const QPixmap& pixmap) {
    if (!self || self->convId_ != conv || !self->canSend()) return;
    if (self->sendPixmap(pixmap).isEmpty()) self->showToast(self->i18n_.tr(QStringLiteral("chat.capture_failed")));
  };
  callbacks.recognizeRequested = [self, conv](const QImage& image) {
    if (self) self->openOcrWindow(image, conv);
  };
  starter(i18n_, window(), this, callbacks);
}

void ChatPanel::openOcrWindow(const QImage& image, const QString& convRef) {
  const auto& opener = services().ocrOpener;
  if (!opener) return;
  opener(this, image, convRef.isEmpty() ? convId_ : convRef);
}

// Writes the picture as PNG into filesDir_ and sends it like a chosen file. The result is the
// path, or an empty text when sending is not possible, the picture is null, or the folder or file
// cannot be written; callers turn that into a message.
QString ChatPanel::sendPixmap(const QPixmap& pixmap) {
  if (!canSend() || filesDir_.isEmpty() || pixmap.isNull()) return {};
  if (!QDir().mkpath(filesDir_)) return {};
  QTemporaryFile file(filesDir_ + QStringLiteral("/capture_XXXXXX.png"));
  if (!file.open()) return {};
  if (!pixmap.save(&file, "PNG") || !file.flush()) return {};
  // Until here QTemporaryFile removes the file on an early return, so a failed save leaves no
  // partial picture. From now on the file must stay, since filesChosen hands out its path.
  file.setAutoRemove(false);
  const QString path = file.fileName();
  file.close();
  sendFiles({path});
  return path;
}

void ChatPanel::showCaptureContextMenu(const QPoint& pos) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("captureMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction(tools_->capture->toolTip()), &QAction::triggered, this, &ChatPanel::startCapture);
  QAction* hide = menu->addAction(i18n_.tr(QStringLiteral("chat.capture_hide_window")));
  hide->setObjectName(QStringLiteral("captureHideWindow"));
  hide->setCheckable(true);
  // Set before the connection is made, so showing the stored state does not write it back.
  hide->setChecked(captureHideWindow());
  connect(hide, &QAction::toggled, this, [](bool on) { setCaptureHideWindow(on); });
  menu->popup(tools_->capture->mapToGlobal(pos));
}

void ChatPanel::showCaptureDropdown() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("captureMenu"));
  menu->setProperty("captureDropdown", true);
  applyPopupCorners(menu);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* hide = menu->addAction(i18n_.tr(QStringLiteral("chat.capture_hidden_window")));
  hide->setObjectName(QStringLiteral("captureHideWindow"));
  hide->setCheckable(true);
  hide->setChecked(captureHideWindow());
  connect(hide, &QAction::toggled, this, [](bool on) { setCaptureHideWindow(on); });
  menu->addSeparator();
  connect(menu->addAction(i18n_.tr(QStringLiteral("me.settings"))), &QAction::triggered, this,
          &ChatPanel::captureSettingsRequested);
  popupMenuAt(menu, tools_->captureDropdown, PopupSide::Below);
}

// ---- history ----

void ChatPanel::refreshHistoryBar() {
  const char* key = history_.textKey();
  if (key && *key && history_.phase != HistoryPhase::End) {
    historyBar_->setText(i18n_.tr(QString::fromLatin1(key)));
    historyBar_->setProperty("state", static_cast<int>(history_.phase));
    // Style sheet rules that select on a dynamic property are not evaluated again when it changes,
    // so the widget is unpolished and polished to pick up the new state.
    historyBar_->style()->unpolish(historyBar_);
    historyBar_->style()->polish(historyBar_);
    historyBar_->show();
    return;
  }
  historyBar_->hide();
}

QString ChatPanel::historyBarText() const { return historyBar_->isHidden() ? QString() : historyBar_->text(); }

// Common entry for loading an older page, shared by scrolling, the retry click and the fill check.
// beginLoad decides whether a load may start, and a refusal leaves the bar untouched and sends no
// signal. The answer comes back through prependHistory or setHistoryState.
void ChatPanel::requestOlder() {
  if (!history_.beginLoad()) return;
  refreshHistoryBar();
  emit olderRequested(convId_, history_.oldestSeq);
}

void ChatPanel::scheduleFillCheck() {
  // The check is queued so that it measures after the current call has finished changing the rows;
  // the flag merges requests made in the meantime.
  if (firstFillScheduled_) return;
  firstFillScheduled_ = true;
  QMetaObject::invokeMethod(this, [this] { loadOlderIfShort(); }, Qt::QueuedConnection);
}

// Asks for older pages until the rows are taller than the view. With 400 pixels of rows in a 600
// pixel view another page is requested, and prependHistory then schedules this check again. The
// chain ends at a full view, an empty page or a phase other than Idle.
void ChatPanel::loadOlderIfShort() {
  firstFillScheduled_ = false;
  QWidget* content = list_->widget();
  const int contentHeight = content ? content->sizeHint().height() : 0;
  if (list_->rowCount() > 0 && contentHeight > list_->viewport()->height()) return;
  if (convId_.isEmpty() || history_.phase != HistoryPhase::Idle) return;
  requestOlder();
}

void ChatPanel::prependHistory(const QString& convId, const MessageItems& older, quint64 oldestSeq, bool hasMore) {
  if (convId != convId_) return;
  // The top of the rows changed while the page was out: it no longer joins them.
  if (history_.pageStale) {
    history_.pageDropped();
    refreshHistoryBar();
    scheduleFillCheck();
    return;
  }
  list_->prependItems(older);
  history_.pageLoaded(oldestSeq, hasMore);
  refreshHistoryBar();
  // Without this condition an empty page that still claims more could make the panel send one
  // request after another.
  if (!older.isEmpty()) scheduleFillCheck();
}

void ChatPanel::replaceRows(const QString& convId, const MessageItems& items, quint64 oldestSeq, bool newerHidden,
                            bool followBottom) {
  if (convId != convId_) return;
  history_.rowsDropped(oldestSeq);
  list_->replaceItems(items, newerHidden, followBottom);
  refreshHistoryBar();
  scheduleFillCheck();
}

void ChatPanel::setHistoryState(const QString& convId, bool networkError, int code) {
  if (convId != convId_) return;
  history_.loadFailed(networkError, code);
  refreshHistoryBar();
}

// Scrolls to a message, loading older rows through loadBackHook when it is not in the list. True
// after a load means that the load succeeded; the scroll itself is queued and, should the row
// still be missing, ends in the same toast. A seq of 0 is never loaded.
bool ChatPanel::jumpToMessage(quint64 seq) {
  if (list_->scrollToSeq(seq)) return true;
  if (seq != 0 && loadBackHook) {
    const QString conv = convId_;
    QPointer<ChatPanel> self(this);
    const bool loaded = loadBackHook(conv, seq);
    if (!self) return false;
    if (loaded) {
      QMetaObject::invokeMethod(this, [self, conv, seq] {
        if (!self || self->convId_ != conv) return;
        if (!self->list_->scrollToSeq(seq)) self->showToast(self->i18n_.tr(QStringLiteral("chat.quote_not_loaded")));
      }, Qt::QueuedConnection);
      return true;
    }
  }
  showToast(i18n_.tr(QStringLiteral("chat.quote_not_loaded")));
  return false;
}

// ---- mentions ----

void ChatPanel::setMemberSource(std::function<MentionSource()> source) {
  memberSource_ = std::move(source);
  // Dropping the pool makes the next query ask the new source instead of filtering the members of
  // the old one.
  mentionPool_.reset();
}

void ChatPanel::setMemberProvider(std::function<QList<MentionMember>()> provider) {
  if (!provider) {
    setMemberSource({});
    return;
  }
  // Wraps a plain member list into a source. The provider is called when the mention list opens,
  // not here, so the members are those known at that moment.
  setMemberSource([provider = std::move(provider)] { return MentionSource{provider(), LazyNames()}; });
}

// Filters the members by the query and shows the matches with the first row selected. The pool is
// kept between queries, so typing on filters the same members, and closing resets it. input_ is
// told whether rows are shown, not whether an open was asked for: with no match the list counts as
// closed.
void ChatPanel::updateMentionList(bool open, const QString& query) {
  // A group's members are asked for once per open list and named only as far as the list reads
  // them: with a hundred thousand of them, naming them all takes longer than a frame.
  if (!open || !memberSource_) {
    mentionPool_.reset();
  } else if (!mentionPool_) {
    mentionPool_ = memberSource_();
  }
  mentionCandidates_ = mentionPool_ ? filterMentionCandidates(*mentionPool_, query) : QList<MentionMember>();
  mentionList_->clear();
  for (const MentionMember& member : mentionCandidates_) mentionList_->addItem(member.name);
  const bool show = !mentionCandidates_.isEmpty();
  if (show) {
    mentionList_->setCurrentRow(0);
    // As tall as its rows, up to the list's maximum.
    const int rows = mentionList_->sizeHintForRow(0) * mentionList_->count() + 2 * mentionList_->frameWidth();
    mentionList_->setFixedHeight(std::min(rows, kMentionListMaxHeight));
  }
  mentionList_->setVisible(show);
  input_->setMentionListOpen(show);
}

void ChatPanel::onMentionNavigate(int step) {
  const int count = mentionList_->count();
  if (count <= 0) return;
  const int current = mentionList_->currentRow();
  if (current < 0) {
    if (step > 0) mentionList_->setCurrentRow(0);
    return;
  }
  // Wraps at both ends. The extra count is needed because % keeps the sign in C++: with 5 rows,
  // row 0 and step -1 give -1 % 5 = -1, then (-1 + 5) % 5 = 4.
  mentionList_->setCurrentRow(((step + current) % count + count) % count);
}

void ChatPanel::pickMention(int row) {
  if (row < 0 || row >= mentionCandidates_.size()) return;
  // Taken by value, because updateMentionList empties mentionCandidates_ on the next line and a
  // reference would dangle.
  const MentionMember member = mentionCandidates_.at(row);
  updateMentionList(false, QString());
  input_->confirmMention(member);
}

bool ChatPanel::isMentionListVisible() const { return mentionList_->isVisibleTo(this); }

QStringList ChatPanel::mentionListNames() const {
  QStringList names;
  for (int i = 0; i < mentionList_->count(); ++i) names.append(mentionList_->item(i)->text());
  return names;
}

int ChatPanel::mentionListCurrentRow() const { return mentionList_->currentRow(); }

qsizetype ChatPanel::mentionNamesAsked() const { return mentionPool_ ? mentionPool_->members.namesAsked() : 0; }

// ---- bars ----

void ChatPanel::onQuoteChanged(const QString& barText) { quoteBar_->showReplyText(barText); }

// The recording has to start before the composer is hidden, so a refusal leaves the composer
// usable. The way back is the ended signal of the voice bar, connected in buildComposer.
bool ChatPanel::startVoiceMessage() {
  if (convId_.isEmpty()) return false;
  if (!voiceBar_->start()) return false;
  updateMentionList(false, QString());
  setComposerVisible(false);
  voiceBar_->setFocus(Qt::OtherFocusReason);
  return true;
}

// ---- queries ----

bool ChatPanel::isBackButtonVisible() const { return !backButton_->isHidden(); }
bool ChatPanel::isInfoButtonVisible() const { return !infoButton_->isHidden(); }
bool ChatPanel::isImportButtonVisible() const { return !importButton_->isHidden(); }
QString ChatPanel::infoButtonToolTip() const { return infoButton_->toolTip(); }
bool ChatPanel::isComposerVisible() const { return !input_->isHidden(); }
bool ChatPanel::isSendEnabled() const { return sendButton_->isEnabled(); }
bool ChatPanel::isSendBlockedShown() const { return !sendBlockBar_->isHidden(); }
// isVisibleTo(this) also takes hidden widgets between the bar and the panel into account, while
// the panel's own visibility does not matter.
bool ChatPanel::isEditBarVisible() const { return editBar_->isVisibleTo(this); }
bool ChatPanel::isQuoteBarVisible() const { return quoteBar_->isVisibleTo(this); }
QString ChatPanel::quoteBarText() const { return quoteBar_->label()->text(); }
bool ChatPanel::isSelectionBarVisible() const { return selectionBar_ && selectionBar_->isVisibleTo(this); }
bool ChatPanel::isRedPacketButtonVisible() const { return !tools_->redPacket->isHidden(); }
bool ChatPanel::isTransferButtonVisible() const { return !tools_->transfer->isHidden(); }
bool ChatPanel::isStickerButtonVisible() const { return !tools_->sticker->isHidden(); }
bool ChatPanel::isHistoryButtonVisible() const { return !tools_->history->isHidden(); }
bool ChatPanel::isVoiceCallButtonVisible() const { return !tools_->voiceCall->isHidden(); }
bool ChatPanel::isVideoCallButtonVisible() const { return !tools_->videoCall->isHidden(); }
bool ChatPanel::isMoreButtonVisible() const { return !tools_->more->isHidden(); }
bool ChatPanel::isCaptureButtonVisible() const { return !tools_->capture->isHidden(); }
bool ChatPanel::isVoiceMessageButtonVisible() const { return !tools_->voiceMessage->isHidden(); }

}  // namespace pellumo::desktop
