/*
 * Opens a local file or its folder through one launch point, and asks before showing the folder of
 * a file the open policy refuses. `open` checks that the file exists, then the policy, then
 * launches or confirms; `launch` uses the hook if one is set, else UrlLauncher. The return value
 * is an early answer: without a hook, a failed launch is reported later through the callback.
 */
#include "desktop/chat/media/file_opener.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "desktop/chat/media/file_open_policy.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/lines_from_leading_edge.h"
#include "desktop/ui/url_launcher.h"

namespace pellumo::desktop {

namespace {

// The refusal texts are not in the translation tables yet: English until they are.
QString refusalText(const I18n& i18n, const QString& key, const char* english) {
  // A missing translation shows up as an empty string or as the key itself; both fall back to
  // English.
  const QString text = i18n.tr(key);
  return text.isEmpty() || text == key ? QString::fromUtf8(english) : text;
}

constexpr const char* kRefusedText = "This file could run a program on your computer, so it wasn't opened. Show it in its folder?";
constexpr const char* kShowInFolderText = "Show in Folder";

}  // namespace

FileOpener::FileOpener(const I18n* i18n, QObject* parent)
    : QObject(parent), i18n_(i18n) {}

void FileOpener::setLaunchHook(LaunchHook hook) { launch_ = std::move(hook); }

void FileOpener::setConfirmHook(ConfirmHook hook) { confirm_ = std::move(hook); }

FileOpener::Outcome FileOpener::open(QWidget* parent, const QString& path, LaunchFailed launchFailed) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isFile()) return Outcome::Missing;
  if (!checkFileForOpening(path).allowed) {
    // The question may run a nested event loop in which this object can be deleted; showInFolder
    // must not be called on it then.
    QPointer<FileOpener> self(this);
    const bool show = confirm(parent, info.fileName());
    if (!self) return Outcome::Refused;
    if (!show) return Outcome::Refused;
    return showInFolder(path, std::move(launchFailed)) ? Outcome::ShownInFolder : Outcome::Failed;
  }
  return launch(QUrl::fromLocalFile(info.absoluteFilePath()), std::move(launchFailed)) ? Outcome::Opened
                                                                                        : Outcome::Failed;
}

// Only the folder has to exist; the file itself may be gone.
bool FileOpener::showInFolder(const QString& path, LaunchFailed launchFailed) {
  if (path.isEmpty()) return false;
  const QString folder = QFileInfo(path).absolutePath();
  if (!QFileInfo(folder).isDir()) return false;
  return launch(QUrl::fromLocalFile(folder), std::move(launchFailed));
}

bool FileOpener::launch(const QUrl& url, LaunchFailed launchFailed) {
  // With a hook its answer is final and the callback is dropped. Otherwise true means only that
  // the request was made.
  if (launch_) return launch_(url);
  UrlLauncher::open(url, this, [failed = std::move(launchFailed)](bool handedOn) {
    if (!handedOn && failed) failed();
  });
  return true;
}

QString FileOpener::outcomeText(Outcome outcome) const {
  if (i18n_ == nullptr) return {};
  switch (outcome) {
    case Outcome::Failed: return i18n_->tr(QStringLiteral("file.no_app"));
    case Outcome::Missing: return i18n_->tr(QStringLiteral("file.read_error"));
    case Outcome::Refused: return refusalText(*i18n_, QStringLiteral("file.open_refused"), kRefusedText);
    case Outcome::Opened:
    case Outcome::ShownInFolder: return {};
  }
  return {};
}

bool FileOpener::confirm(QWidget* parent, const QString& fileName) {
  if (confirm_) return confirm_(parent, fileName);
  if (i18n_ == nullptr) return false;
  // exec runs an event loop in which the box can be deleted with its parent, or this object can
  // go; both pointers are checked before the answer is read.
  QPointer<QMessageBox> box = makeRefusalBox(*i18n_, fileName, parent);
  QPointer<FileOpener> self(this);
  box->exec();
  if (!self || !box) return false;
  // Cancelling or closing the box does not give the accept role, so it counts as no.
  const bool show = box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
  delete box;
  return show;
}

// The box is returned without being shown; the caller runs it, and must delete it when there is no
// parent to do so.
QMessageBox* FileOpener::makeRefusalBox(const I18n& i18n, const QString& fileName, QWidget* parent) {
  auto* box = new QMessageBox(parent);
  box->setIcon(QMessageBox::Warning);
  // Plain text keeps a file name with markup characters from being rendered as rich text.
  box->setTextFormat(Qt::PlainText);
  box->setWindowTitle(fileName);
  // The file's name over the refusal, both from the page's leading edge: a Latin name would
  // otherwise start at the other side from an Arabic refusal under it.
  const Qt::LayoutDirection page = parent != nullptr ? parent->layoutDirection() : QGuiApplication::layoutDirection();
  box->setText(linesFromLeadingEdge(fileName, page));
  box->setInformativeText(linesFromLeadingEdge(refusalText(i18n, QStringLiteral("file.open_refused"), kRefusedText), page));
  box->addButton(refusalText(i18n, QStringLiteral("file.show_in_folder"), kShowInFolderText), QMessageBox::AcceptRole);
  box->addButton(i18n.tr(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
  return box;
}

}  // namespace pellumo::desktop
