// The user's conversation folders, kept on the server: loaded whole, changed one request at a time
// and loaded again after every accepted change.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "desktop/main/conv_folder.h"

class QJsonObject;

namespace pellumo::desktop {

class ApiClient;

// "/v1/folders/" followed by the id as one encoded path segment.
[[nodiscard]] QString folderPath(const QString& folderId);

class ConvFolders : public QObject {
  Q_OBJECT

 public:
  // 0 accepted, -1 network failure, 1001 refused here (invalid edit, too many folders),
  // 1005 unknown folder, else the server's code.
  using Done = std::function<void(int code)>;

  static constexpr int kRefused = 1001;
  static constexpr int kUnknownFolder = 1005;

  explicit ConvFolders(ApiClient& api, QObject* parent = nullptr);
  ~ConvFolders() override;

  void load();
  [[nodiscard]] const QList<ConvFolder>& folders() const { return folders_; }
  // Valid until the list is next replaced.
  [[nodiscard]] const ConvFolder* find(const QString& folderId) const;

  void create(const QString& name, const FolderRules& rules, Done done);
  void update(const QString& folderId, const QString& name, const FolderRules& rules, Done done);
  void remove(const QString& folderId, Done done);
  // Moves the folder by `delta` places in the server's order; 0 without a request when it can't.
  void move(const QString& folderId, int delta, Done done);
  void setChatIncluded(const QString& folderId, const QString& convId, bool include, Done done);
  void setChatPinned(const QString& folderId, const QString& convId, bool pin, Done done);

  [[nodiscard]] quint64 loadGeneration() const { return loadGeneration_; }
  [[nodiscard]] quint64 appliedGeneration() const { return appliedGeneration_; }

 signals:
  void changed();

 private:
  void mutate(const QByteArray& method, const QString& path, const QJsonObject& body, Done done);
  void onLoaded(quint64 generation, std::optional<QList<ConvFolder>> parsed);

  ApiClient& api_;
  QList<ConvFolder> folders_;
  quint64 loadGeneration_ = 0;
  quint64 appliedGeneration_ = 0;
};

}  // namespace pellumo::desktop
