#include "desktop/chat/notices/local_tips.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

#include "desktop/host/deferred_write.h"

namespace pellumo::desktop {

namespace {

bool earlier(const LocalTip& a, const LocalTip& b) { return a.time_ms < b.time_ms; }

LocalTip readTip(const QJsonObject& o) {
  LocalTip tip;
  tip.id = o.value(QStringLiteral("id")).toString();
  tip.conv_id = o.value(QStringLiteral("conv_id")).toString();
  tip.key = o.value(QStringLiteral("key")).toString();
  // The time is a decimal string; a number or anything unparsable reads as 0.
  tip.time_ms = o.value(QStringLiteral("time_ms")).toString().toLongLong();
  const QJsonObject args = o.value(QStringLiteral("args")).toObject();
  for (auto it = args.begin(); it != args.end(); ++it) tip.args.insert(it.key(), it.value().toString());
  return tip;
}

QJsonObject writeTip(const LocalTip& tip) {
  QJsonObject args;
  for (auto it = tip.args.begin(); it != tip.args.end(); ++it) args.insert(it.key(), it.value());
  QJsonObject o;
  o.insert(QStringLiteral("id"), tip.id);
  o.insert(QStringLiteral("conv_id"), tip.conv_id);
  o.insert(QStringLiteral("key"), tip.key);
  o.insert(QStringLiteral("args"), args);
  o.insert(QStringLiteral("time_ms"), QString::number(tip.time_ms));
  return o;
}

QByteArray tipsText(const QHash<QString, QList<LocalTip>>& tips) {
  QJsonArray elements;
  for (const QList<LocalTip>& list : tips) {
    for (const LocalTip& tip : list) elements.append(writeTip(tip));
  }
  return QJsonDocument(elements).toJson(QJsonDocument::Compact);
}

}  // namespace

LocalTips::LocalTips(QObject* parent, int writeDelayMs) : QObject(parent), writeDelayMs_(writeDelayMs) {}

LocalTips::~LocalTips() = default;

void LocalTips::load(const QString& path) {
  write_.reset();
  path_ = path;
  tips_.clear();
  if (path.isEmpty()) return;
  // The hash is copied as it is handed over: its tips stay shared with the ones kept here.
  write_ = std::make_unique<DeferredWrite>(
      path, [this]() -> DeferredWrite::Text { return [tips = tips_] { return tipsText(tips); }; }, writeDelayMs_);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonArray elements = QJsonDocument::fromJson(file.readAll()).array();
  for (const QJsonValue& element : elements) {
    LocalTip tip = readTip(element.toObject());
    if (tip.id.isEmpty() || tip.conv_id.isEmpty() || tip.key.isEmpty()) continue;
    tips_[tip.conv_id].append(std::move(tip));
  }
  for (QList<LocalTip>& list : tips_) std::stable_sort(list.begin(), list.end(), earlier);
}

void LocalTips::save() {
  if (write_) write_->changed();
}

bool LocalTips::flush() { return !write_ || write_->flush(); }

int LocalTips::writes() const { return write_ ? write_->handed() : 0; }

QString LocalTips::add(const QString& convId, const QString& key, const QHash<QString, QString>& args,
                       qint64 timeMs) {
  if (convId.isEmpty() || key.isEmpty()) return {};
  LocalTip tip;
  tip.id = QStringLiteral("tip:") + QUuid::createUuid().toString(QUuid::Id128);
  tip.conv_id = convId;
  tip.key = key;
  tip.args = args;
  tip.time_ms = timeMs;
  QString id = tip.id;

  QList<LocalTip>& list = tips_[convId];
  // After every tip of an equal time.
  const auto at = std::upper_bound(list.begin(), list.end(), tip, earlier);
  const qsizetype index = at - list.begin();
  // A file may hold more than the limit: every tip before the kept ones goes, the new one too.
  const bool dropsAtOnce = index < list.size() + 1 - kMaxTipsPerConversation;
  list.insert(index, std::move(tip));
  while (list.size() > kMaxTipsPerConversation) list.removeFirst();
  // The new tip was older than every kept one: nothing of it remains to refer to.
  if (dropsAtOnce) id.clear();
  save();
  emit changed(convId);
  return id;
}

void LocalTips::clearConversation(const QString& convId) {
  if (!tips_.contains(convId)) return;
  tips_.remove(convId);
  save();
  emit changed(convId);
}

QList<LocalTip> LocalTips::forConversation(const QString& convId) const { return tips_.value(convId); }

}  // namespace pellumo::desktop
