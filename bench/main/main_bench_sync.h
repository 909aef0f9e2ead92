// The conversation sync as the controller runs it for the main-window benchmarks: a list of N
// conversations from a delta pass, drafts and mentions from a real message store, and passes in
// which one or a few conversations get a new message.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <string>

#include "bench/main/main_bench_data.h"
#include "core/engine/message_predicates.h"
#include "core/store/message_store.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/sent_previews.h"

namespace pellumo::desktop::bench {

class SyncFixture {
 public:
  explicit SyncFixture(int count) : count_(count) {
    dir_ = QDir::tempPath() + QStringLiteral("/pellumo-main-bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir_);
    store_.open((dir_ + QStringLiteral("/pellumo.db")).toStdString());
    for (int i = 0; i < count; i += 20) store_.saveDraft(convId(i).toStdString(), "draft text", 1);
    api_ = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
    sync_ = std::make_unique<ConversationSync>(*api_, english());
    sync_->setSelfId(QStringLiteral("100"));
    // The program's own previews: unsent messages, and those the server just took.
    sync_->setPreviewProvider([this] { return sent_.collect(store_, QDateTime::currentMSecsSinceEpoch()); });
    sync_->setTitleResolver([](const QString& id) { return QStringLiteral("Title ") + id; });
    sync_->setMentionCheck([this](const QString& id, quint64 unread) {
      return hasUnreadMention(store_, id.toStdString(), "100", unread);
    });
    sync_->setDraftProvider([this](const QString& id) { return QString::fromStdString(store_.draft(id.toStdString())).trimmed(); });
    sync_->setSnapshotStore(storedSnapshots([this] { return &store_; }));
    std::string list = R"({"conversations":[)";
    for (int i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += conversationJson(i, i + 1, 1'700'000'000'000 + i * 1000LL);
    }
    list += "]}";
    apply(list);
    sync_->flushSnapshot();  // the first list's records, all written before the measured steps
    version_ = count;
  }
  ~SyncFixture() {
    sync_.reset();
    QDir(dir_).removeRecursively();
  }

  void apply(const std::string& data) {
    ApiResult reply;
    reply.data = QByteArray::fromStdString(data);
    sync_->onPageApplied(reply);
  }
  // A new message in one conversation, as a delta pass brings it: the conversation moves to the top.
  void oneConversationChanges() {
    ++version_;
    std::string list = R"({"conversations":[)";
    list += conversationJson(version_ % count_, version_, 1'800'000'000'000 + version_);
    list += "]}";
    apply(list);
  }
  // A delta pass in which `changed` conversations, spread over the list, get a new message each.
  void someConversationsChange(int changed) {
    std::string list = R"({"conversations":[)";
    for (int k = 0; k < changed; ++k) {
      ++version_;
      if (k > 0) list += ',';
      list += conversationJson((version_ * 7919) % count_, version_, 1'800'000'000'000 + version_);
    }
    list += "]}";
    apply(list);
  }
  ConversationSync& sync() { return *sync_; }

 private:
  int count_;
  int version_ = 0;
  QString dir_;
  MessageStore store_;
  SentPreviews sent_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<ConversationSync> sync_;
};

}  // namespace pellumo::desktop::bench
