// Per-conversation changes and removals sent to the server, and the local read mark.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/json_values.h"
#include "desktop/host/rest_path.h"
#include "desktop/main/conversation_sync.h"

namespace pellumo::desktop {

namespace {

// Turns changes to one conversation into PATCH and DELETE requests and mirrors some of them in
// local state. The flag, lock and background setters build a JSON body and go through sendPatch,
// while remove makes its own request; both start a refresh before reporting success. Lock and read
// changes are also applied locally, first to the snapshot row while the list has not been applied,
// then to the book entry. Callbacks and signals can end the object's life, so a QPointer is
// checked before members are used again.
QString conversationPath(const QString& convId) {
  return QStringLiteral("/v1/conversations/") + restPathSegment(convId);
}

// "clear_seq": a number or a decimal string; 0 when absent or not numeric.
quint64 readClearSeq(const QJsonValue& value) {
  if (value.isString()) return value.toString().toULongLong();
  const qint64 number = jsonInteger(value).value_or(0);
  // Negative numbers become 0, since the cast would wrap them: -1 would turn into
  // 18446744073709551615.
  return number > 0 ? quint64(number) : 0;
}

}  // namespace

void ConversationSync::sendPatch(const QString& convId, const QJsonObject& fields, Done done) {
  QPointer<ConversationSync> self(this);
  api_.request("PATCH", conversationPath(convId), QJsonDocument(fields).toJson(QJsonDocument::Compact),
               [self, done = std::move(done)](const ApiResult& reply) {
                 // When the object is gone by the time the reply arrives, done is not called.
                 if (self.isNull()) return;
                 if (reply.networkError) {
                   done(-1);
                   return;
                 }
                 if (reply.code != 0) {
                   done(reply.code);
                   return;
                 }
                 self->refresh();
                 // Called last, so nothing here touches the object after the caller's code has
                 // run.
                 done(0);
               });
}

void ConversationSync::patchFlag(const QString& convId, const QString& field, bool value, Done done) {
  QJsonObject fields;
  fields.insert(field, value);
  sendPatch(convId, fields, std::move(done));
}

void ConversationSync::setChatLock(const QString& convId, bool on, const QString& password, Done done) {
  QJsonObject fields;
  fields.insert(QStringLiteral("chat_lock"), on);
  // The password goes out only when the lock is taken off.
  if (!on) fields.insert(QStringLiteral("chat_lock_password"), password);
  QPointer<ConversationSync> self(this);
  // The caller learns of the answer before the list changes (who locked a chat on show keeps it).
  sendPatch(convId, fields, [self, convId, on, done = std::move(done)](int code) {
    done(code);
    // Checked after done, which may have destroyed the object.
    if (code == 0 && !self.isNull()) self->applyChatLock(convId, on);
  });
}

std::optional<qsizetype> ConversationSync::startRowIndex(const QString& convId) const {
  if (listApplied_) return std::nullopt;
  const auto start = snapshotIndex_.constFind(convId);
  if (start == snapshotIndex_.constEnd()) return std::nullopt;
  return *start;
}

// Returns false when a slot connected to updated() destroyed the object; the caller must then
// return without touching a member.
bool ConversationSync::startRowChanged(qsizetype index) {
  QPointer<ConversationSync> self(this);
  // editSnapshotRows reads these indexes, so a few changed rows are made again without rebuilding
  // the whole list.
  snapshotChanged_.insert(index);
  saveStartRow(snapshotRows_.at(index));
  emit updated();
  return !self.isNull();
}

// Both callers end with this call, because updated() may run code that destroys the object.
void ConversationSync::entryChanged(const std::string& convId) {
  dropRow(convId);
  saveLocalChanges();
  emit updated();
}

void ConversationSync::applyChatLock(const QString& convId, bool on) {
  const std::optional<qsizetype> start = startRowIndex(convId);
  if (start && snapshotRows_.at(*start).locked != on) {
    SnapshotRow& row = snapshotRows_[*start];
    row.locked = on;
    if (on) {
      ConvPreview hidden;
      hidden.key = "conv.preview.chat_locked";
      // The locked text replaces the message preview before startRowChanged saves the row.
      row.preview = previewText(hidden, convId);
    }
    if (!startRowChanged(*start)) return;
  }
  const std::string id = convId.toStdString();
  const ConvEntry* entry = book_.find(id);
  if (entry == nullptr || entry->chatLocked == on) return;
  book_.setChatLocked(id, on);
  entryChanged(id);
}

void ConversationSync::setBackground(const QString& convId, const QString& fileId, Done done) {
  QJsonObject fields;
  // An empty id is sent as "0", which hasBackground also reads as no background.
  fields.insert(QStringLiteral("background_file_id"), fileId.isEmpty() ? QStringLiteral("0") : fileId);
  sendPatch(convId, fields, std::move(done));
}

void ConversationSync::remove(const QString& convId, RemoveDone done) {
  const QString path = conversationPath(convId) + QStringLiteral("?client_op_id=") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces);
  QPointer<ConversationSync> self(this);
  api_.request("DELETE", path, QByteArray(), [self, done = std::move(done)](const ApiResult& reply) {
    if (self.isNull()) return;
    if (reply.networkError) {
      done(-1, 0, false);
      return;
    }
    if (reply.code != 0) {
      done(reply.code, 0, false);
      return;
    }
    const QJsonObject data = QJsonDocument::fromJson(reply.data).object();
    const QJsonValue clearSeq = data.value(QStringLiteral("clear_seq"));
    const QJsonValue selfOpVersion = data.value(QStringLiteral("self_op_ver"));
    const quint64 clear = readClearSeq(clearSeq);
    self->refresh();
    // True only when both fields are the string "0". A numeric 0 or an absent clear_seq also gives
    // clear == 0, but leaves this false.
    const bool zeroMarks = selfOpVersion.isString() && selfOpVersion.toString() == QLatin1String("0") &&
                           clearSeq.isString() && clearSeq.toString() == QLatin1String("0");
    done(0, clear, zeroMarks);
  });
}

void ConversationSync::markReadLocally(const QString& convId, quint64 readSeq) {
  const std::optional<qsizetype> start = startRowIndex(convId);
  // A row already at 0 is skipped, so it causes no save and no signal. readSeq matters only to the
  // book below.
  if (start && snapshotRows_.at(*start).unread != 0) {
    SnapshotRow& row = snapshotRows_[*start];
    row.unread = 0;
    row.mentioned = false;
    if (!startRowChanged(*start)) return;
  }
  const std::string id = convId.toStdString();
  const ConvEntry* entry = book_.find(id);
  if (entry == nullptr || entry->unread == 0) return;
  book_.markRead(id, readSeq);
  entryChanged(id);
}

}  // namespace pellumo::desktop
