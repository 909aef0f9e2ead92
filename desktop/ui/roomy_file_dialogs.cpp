#include "desktop/ui/roomy_file_dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace pellumo::desktop {
namespace {

QPointer<RoomyFileDialogs>& installedFilter() {
  static QPointer<RoomyFileDialogs> filter;
  return filter;
}

const char kEnlarged[] = "roomyFileDialog";

// The size, type and date columns as wide as what they show, and the name column the room they
// leave: Qt's dialog keeps its columns at their first widths however wide the dialog grows.
void fitColumns(QFileDialog* dialog) {
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (tree == nullptr) return;
  QHeaderView* header = tree->header();
  if (header->count() == 0) return;
  int others = 0;
  for (int section = 1; section < header->count(); ++section) {
    if (header->isSectionHidden(section)) continue;
    const int entries = static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(section);
    const int wanted = std::max({header->sectionSize(section), header->sectionSizeHint(section), entries});
    if (wanted != header->sectionSize(section)) header->resizeSection(section, wanted);
    others += wanted;
  }
  const int room = tree->viewport()->width() - others;
  if (!header->isSectionHidden(0) && room > header->sectionSize(0)) header->resizeSection(0, room);
}

}  // namespace

RoomyFileDialogs::RoomyFileDialogs(QObject* parent) : QObject(parent) {}

void RoomyFileDialogs::install() {
  QCoreApplication* app = QCoreApplication::instance();
  if (installedFilter() || app == nullptr) return;
  auto* filter = new RoomyFileDialogs(app);
  installedFilter() = filter;
  app->installEventFilter(filter);
}

void RoomyFileDialogs::enlarge(QFileDialog* dialog) {
  if (dialog == nullptr || dialog->property(kEnlarged).toBool()) return;
  dialog->setProperty(kEnlarged, true);
  QSize wanted = kRoomySize.expandedTo(dialog->size());
  // Never past the screen it opens on.
  if (const QScreen* screen = dialog->screen()) wanted = wanted.boundedTo(screen->availableGeometry().size() * 0.9);
  if (wanted != dialog->size()) {
    const QPoint centre = dialog->geometry().center();
    dialog->resize(wanted);
    dialog->move(centre - QPoint(wanted.width() / 2, wanted.height() / 2));
  }
  // Once the new size is laid out, and again whenever a folder's entries have been read.
  QTimer::singleShot(0, dialog, [dialog] { fitColumns(dialog); });
  // The entries and their details arrive from a worker after the dialog shows. Each fit measures
  // the rows in view only.
  if (auto* model = dialog->findChild<QFileSystemModel*>()) {
    const auto fit = [dialog] { fitColumns(dialog); };
    connect(model, &QFileSystemModel::directoryLoaded, dialog, fit, Qt::QueuedConnection);
    connect(model, &QAbstractItemModel::rowsInserted, dialog, fit, Qt::QueuedConnection);
    connect(model, &QAbstractItemModel::dataChanged, dialog, fit, Qt::QueuedConnection);
  }
}

bool RoomyFileDialogs::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* dialog = qobject_cast<QFileDialog*>(watched)) enlarge(dialog);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
