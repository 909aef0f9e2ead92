// Opens PDF files on a worker thread and hands the open document to the loader's thread: reading and
// parsing a large or hostile file takes the library a while (a 12 MB file of 100,000 pages some
// 0.2 s, all of it in one call), which a window would spend frozen.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace pellumo::desktop {

class PdfDocument;

class PdfDocumentLoader : public QObject {
  Q_OBJECT

 public:
  explicit PdfDocumentLoader(QObject* parent = nullptr);
  // Calls off the load that runs; its worker closes what it opened.
  ~PdfDocumentLoader() override;

  // Starts opening `path` in place of any load still running; `finished` follows.
  void load(const QString& path);
  // Calls off the load that runs, if any: `finished` does not follow.
  void cancel();
  [[nodiscard]] bool isLoading() const { return job_ != nullptr; }
  // The document the last `finished` reported open; null after the first call.
  [[nodiscard]] std::unique_ptr<PdfDocument> takeDocument();

  // Closes a document on a worker: a document of many pages takes the library a while to free.
  static void closeElsewhere(std::unique_ptr<PdfDocument> document);

 signals:
  // One of PdfDocument's open codes; when it is Opened, takeDocument() holds the document.
  void finished(int code);

 private:
  struct Job;
  struct Handover;
  void onLoaded(const std::shared_ptr<Job>& job, int code, Handover& handover);

  std::shared_ptr<Job> job_;
  std::unique_ptr<PdfDocument> loaded_;
};

}  // namespace pellumo::desktop
