// Carries an abuse report from the first click to the server's answer: opens the report dialog,
// loads the server's rules into it, uploads the evidence images one after another and submits.
// The controller owns one and forwards its report entry points here.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include "desktop/chat/dialogs/report_rules.h"

class QWidget;

namespace pellumo::desktop {

class ApiClient;
class I18n;
class MediaUploader;
class ReportDialog;

class ReportFlow : public QObject {
  Q_OBJECT
 public:
  ReportFlow(ApiClient& api, const I18n& i18n, QUrl apiBase, QObject* parent = nullptr);
  ~ReportFlow() override;

  // The signed-in session's access token; empty means no session, and then nothing starts.
  void setAccessTokenProvider(std::function<QString()> provider) { accessToken_ = std::move(provider); }
  // Records an uploaded image's local path under its file id (the account's store).
  void setLocalFileRecorder(std::function<void(const QString& fileId, const QString& path)> recorder) {
    recordLocalFile_ = std::move(recorder);
  }

  // Opens the dialog for `target` (closing one still open); its parent is the window of `from`.
  void startReport(const ReportTarget& target, QWidget* from);
  [[nodiscard]] ReportDialog* dialog() const { return dialog_; }

 private:
  struct ReportUpload {
    ReportTarget target;
    QString reason;
    QString description;
    QStringList paths;
    QStringList fileIds;
  };
  [[nodiscard]] bool signedIn() const;
  void uploadReportImages(const std::shared_ptr<ReportUpload>& upload);
  void submit(const std::shared_ptr<ReportUpload>& upload);

  ApiClient& api_;
  const I18n& i18n_;
  QUrl apiBase_;
  std::function<QString()> accessToken_;
  std::function<void(const QString&, const QString&)> recordLocalFile_;
  QPointer<ReportDialog> dialog_;
  std::unique_ptr<MediaUploader> uploader_;
};

}  // namespace pellumo::desktop
