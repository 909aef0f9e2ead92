// Who has read a group message: one dialog at a time, filled from the engine's answer.
#include <QTimer>

#include <utility>

#include "core/engine/chat_engine.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/read_members_dialog.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/account_id.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Runs one read-members dialog at a time. Opening it for a stored message sends an engine query,
// and the answer must carry the waiting query id before it reaches the dialog. While showing rows
// the dialog asks back for names; ids without a cached name gather in a list that goes to the
// title cache in one request. The conversation, sequence and query id live in the binder, so a
// newly opened dialog takes them over.
constexpr int kCodeNoConnection = -1;
constexpr int kCodeGone = 1005;
constexpr int kCodeReadsHidden = 4005;
// Names fetched at a time: the rows a tab paints. A group of 100,000 lists as many ids.
constexpr qsizetype kNamesAsked = 60;

}  // namespace

ReadMembersDialog* ChatBinder::readMembersDialog() const { return readMembersDialog_.data(); }

void ChatBinder::showReadMembers(ChatPanel* panel, const QString& key) {
  if (panel == nullptr) return;
  const std::optional<StoredMessage> stored = storedByKey(panel->conversationId(), key);
  // The engine is asked by conversation and sequence number, so a message still at sequence 0 has
  // nothing to ask about.
  if (!stored || stored->seq == 0) return;
  if (readMembersDialog_) readMembersDialog_->close();

  auto* dialog = new ReadMembersDialog(i18n_, panel->window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  readMembersDialog_ = dialog;
  readMembersConvId_ = QString::fromStdString(stored->convId);
  readMembersSeq_ = stored->seq;
  readMembersUnnamed_.clear();
  QPointer<ChatBinder> self(this);
  // The panel's window is the dialog's parent, so the dialog can outlive the binder; the namer
  // then returns an empty name.
  dialog->setNamer([self](const QString& id) { return self ? self->readMemberName(id) : QString(); });
  if (titleCache_) connect(titleCache_, &TitleCache::changed, dialog, &ReadMembersDialog::forgetNames);
  connect(dialog, &ReadMembersDialog::retryRequested, this, &ChatBinder::requestReadMembers);
  dialog->show();
  requestReadMembers();
}

// Serves both the first request and a retry. The new query id replaces the old one, so a late
// answer to an earlier query is ignored.
void ChatBinder::requestReadMembers() {
  if (!readMembersDialog_) return;
  readMembersDialog_->showLoading();
  ChatEngine* engine = host_->engine();
  readMembersQueryId_ = engine != nullptr ? engine->queryReadMembers(readMembersConvId_.toStdString(), readMembersSeq_) : 0;
  if (readMembersQueryId_ != 0) return;
  readMembersDialog_->showStatus(i18n_.tr(QStringLiteral("common.network_error")), true);
}

void ChatBinder::onReadMembersResult(qulonglong queryId, std::shared_ptr<const pellumo::ReadMembersResult> result,
                                     int code) {
  if (!readMembersDialog_ || queryId == 0 || queryId != readMembersQueryId_) return;
  readMembersQueryId_ = 0;
  switch (code) {
    case 0: {
      if (!result) return;
      // The answer goes to the dialog as it was decoded, its ids held there once.
      const bool incomplete = result->read.size() < result->readCount || result->unread.size() < result->unreadCount;
      // The completeness check comes before this call because the move leaves result null: 500
      // listed ids against a readCount of 800 count as incomplete.
      readMembersDialog_->setMembers(std::move(result), incomplete);
      return;
    }
    case kCodeNoConnection:
      readMembersDialog_->showStatus(i18n_.tr(QStringLiteral("common.network_error")), true);
      return;
    case kCodeGone:
      readMembersDialog_->close();
      return;
    case kCodeReadsHidden:
      readMembersDialog_->showStatus(i18n_.errorText(code), false);
      return;
    default:
      readMembersDialog_->showStatus(i18n_.errorText(code), true);
      return;
  }
}

QString ChatBinder::readMemberName(const QString& userId) {
  // Ids that are not account ids are shown as an unknown user and never looked up.
  if (!isAccountId(userId.toStdString())) return i18n_.tr(QStringLiteral("conv.title.user"));
  if (titleCache_) {
    const QString name = titleCache_->memberName(readMembersConvId_, userId);
    if (!name.isEmpty()) return name;
  }
  // The first id queued schedules one request for when control returns to the event loop, and
  // later ids join it. Once 60 are waiting, further ids get the placeholder without being queued.
  if (readMembersUnnamed_.size() < kNamesAsked && !readMembersUnnamed_.contains(userId)) {
    if (readMembersUnnamed_.isEmpty()) QTimer::singleShot(0, this, &ChatBinder::askUnnamedReaders);
    readMembersUnnamed_.append(userId);
  }
  return i18n_.tr(QStringLiteral("conv.title.user"));
}

void ChatBinder::askUnnamedReaders() {
  // Emptying the list here lets the next unnamed id schedule a request again.
  const QStringList unnamed = std::exchange(readMembersUnnamed_, {});
  if (!unnamed.isEmpty() && titleCache_ && readMembersDialog_) titleCache_->ensureMemberNames(readMembersConvId_, unnamed);
}

}  // namespace pellumo::desktop
