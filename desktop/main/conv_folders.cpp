/*
 * Holds the folder list in memory and edits it through the REST API. Edits go through mutate,
 * which sends one request and, once the server accepts it, starts a load; folders_ is replaced in
 * onLoaded and not patched locally. The two chat setters change a copy of a folder's rules and
 * pass it to update, which sends name and rules together. Reply handlers hold a QPointer, so a
 * reply that comes after the object is gone is dropped, and an edit's done is then not called.
 */
#include "desktop/main/conv_folders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

QJsonObject folderBody(const QString& name, const FolderRules& rules) {
  QJsonObject body;
  body.insert(QStringLiteral("name"), name.trimmed());
  body.insert(QStringLiteral("rules"), rules.toJson());
  return body;
}

void removeAll(QStringList& list, const QString& id) { list.removeAll(id); }

}  // namespace

QString folderPath(const QString& folderId) { return QStringLiteral("/v1/folders/") + restPathSegment(folderId); }

ConvFolders::ConvFolders(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

ConvFolders::~ConvFolders() = default;

void ConvFolders::load() {
  const quint64 generation = ++loadGeneration_;
  QPointer<ConvFolders> self(this);
  // Read where the answer is decoded: a list of any length never holds the GUI thread.
  api_.requestRead<std::optional<QList<ConvFolder>>>(
      "GET", QStringLiteral("/v1/folders"), QByteArray(), {},
      [](const ApiResult& reply) -> std::optional<QList<ConvFolder>> {
        QList<ConvFolder> parsed;
        if (!parseFolders(reply.data, &parsed)) return std::nullopt;
        return parsed;
      },
      [self, generation](const ApiResult& reply, std::optional<QList<ConvFolder>> parsed) {
        if (self.isNull() || reply.networkError || reply.code != 0) return;
        self->onLoaded(generation, std::move(parsed));
      });
}

// With loads 1 and 2 under way, a reply to 2 sets appliedGeneration_ to 2 and a later reply to 1
// is dropped; arriving in sending order, both are applied. A failed load leaves the counter alone,
// so an older reply can still be used.
void ConvFolders::onLoaded(quint64 generation, std::optional<QList<ConvFolder>> parsed) {
  // A reply to an older request that arrives after a newer one was applied is stale.
  if (generation <= appliedGeneration_) return;
  // A reply without the list is a failed load: what is shown stays.
  if (!parsed) return;
  appliedGeneration_ = generation;
  folders_ = std::move(*parsed);
  emit changed();
}

const ConvFolder* ConvFolders::find(const QString& folderId) const {
  for (const ConvFolder& folder : folders_) {
    if (folder.id == folderId) return &folder;
  }
  return nullptr;
}

void ConvFolders::mutate(const QByteArray& method, const QString& path, const QJsonObject& body, Done done) {
  const QByteArray bytes = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  QPointer<ConvFolders> self(this);
  api_.request(method, path, bytes, [self, done = std::move(done)](const ApiResult& reply) {
    if (self.isNull()) return;
    if (reply.networkError) {
      done(-1);
      return;
    }
    if (reply.code != 0) {
      done(reply.code);
      return;
    }
    // The reload is requested before done is told, so loadGeneration() already counts it. The 0
    // means accepted, not that folders_ shows the change.
    self->load();
    done(0);
  });
}

void ConvFolders::create(const QString& name, const FolderRules& rules, Done done) {
  if (!validateFolder(name, rules).isEmpty() || folders_.size() >= kMaxFolders) {
    done(kRefused);
    return;
  }
  mutate("POST", QStringLiteral("/v1/folders"), folderBody(name, rules), std::move(done));
}

void ConvFolders::update(const QString& folderId, const QString& name, const FolderRules& rules, Done done) {
  if (!validateFolder(name, rules).isEmpty()) {
    done(kRefused);
    return;
  }
  mutate("PATCH", folderPath(folderId), folderBody(name, rules), std::move(done));
}

void ConvFolders::remove(const QString& folderId, Done done) {
  mutate("DELETE", folderPath(folderId), QJsonObject(), std::move(done));
}

void ConvFolders::move(const QString& folderId, int delta, Done done) {
  QStringList ids;
  for (const ConvFolder& folder : folders_) ids.append(folder.id);
  const qsizetype index = ids.indexOf(folderId);
  // Summed in 64 bits so that a large delta can't overflow an int. An unknown id gives index -1,
  // which a delta of 1 would turn into a valid 0, hence the separate check on index. With three
  // folders, index 2 and delta 1 give 3, past the end.
  const qint64 target = qint64(index) + delta;
  if (index < 0 || target < 0 || target >= ids.size()) {
    done(0);
    return;
  }
  ids.move(index, qsizetype(target));
  QJsonObject body;
  body.insert(QStringLiteral("ids"), QJsonArray::fromStringList(ids));
  mutate("PUT", QStringLiteral("/v1/folders/order"), body, std::move(done));
}

void ConvFolders::setChatIncluded(const QString& folderId, const QString& convId, bool include, Done done) {
  const ConvFolder* folder = find(folderId);
  if (folder == nullptr) {
    done(kUnknownFolder);
    return;
  }
  FolderRules rules = folder->rules;
  // Taken out of all three lists first, so that including twice leaves one entry and a chat
  // leaving the folder does not stay pinned.
  removeAll(rules.exclude_conv_ids, convId);
  removeAll(rules.include_conv_ids, convId);
  removeAll(rules.pinned_conv_ids, convId);
  if (include) {
    rules.include_conv_ids.append(convId);
  } else if (rules.include_types.contains(folderChatType(convId))) {
    // Otherwise the type rule would bring it back in.
    rules.exclude_conv_ids.append(convId);
  }
  update(folderId, folder->name, rules, std::move(done));
}

// Pinning also makes the chat a member: it lifts an exclusion and adds an explicit include.
// Unpinning takes only the pin away. Removing before prepending avoids duplicates and puts the
// chat first: pinning b in [a, b] gives [b, a].
void ConvFolders::setChatPinned(const QString& folderId, const QString& convId, bool pin, Done done) {
  const ConvFolder* folder = find(folderId);
  if (folder == nullptr) {
    done(kUnknownFolder);
    return;
  }
  FolderRules rules = folder->rules;
  removeAll(rules.pinned_conv_ids, convId);
  if (pin) {
    removeAll(rules.exclude_conv_ids, convId);
    if (!rules.include_conv_ids.contains(convId)) rules.include_conv_ids.append(convId);
    rules.pinned_conv_ids.prepend(convId);
  }
  update(folderId, folder->name, rules, std::move(done));
}

}  // namespace pellumo::desktop
