/*
 * Lists what is about to be sent, one row for the pasted picture and one for each path, above
 * Cancel and Send buttons that end the dialog as rejected or accepted. The constructor does all
 * the work and sends nothing itself: the caller acts on the dialog's result. Pasted pictures and
 * image files both end in squareThumbnail(), which gives them the same size. A null thumbnail
 * marks a file that is no readable picture, and its row gets the shared file icon.
 */
#include "desktop/chat/dialogs/send_files_dialog.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "core/util/format.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr int kIcon = 48;
constexpr int kRowHeight = 64;
constexpr int kVisibleRows = 5;
constexpr int kFileIcon = 25;

// Device pixels of an icon's side: 48 at a ratio of 1.5 is 72, and 62.4 at 1.3 rounds to 62.
int physicalSide(double dpr) { return int(std::lround(kIcon * dpr)); }

QPixmap thumbnailOfFile(const QString& path, double dpr) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return QPixmap();
  const QSize size = reader.size();
  // The size is set before reading so that a decoder able to shrink need not produce the full
  // picture: 4000x3000 is asked for as 64x48 at ratio 1. As the target is square, a quarter turn
  // by the auto transform still covers it. A format that cannot tell its size is read whole.
  if (size.width() > 0 && size.height() > 0) {
    const int side = physicalSide(dpr);
    reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatioByExpanding));
  }
  return squareThumbnail(reader.read(), dpr);
}

}  // namespace

QPixmap squareThumbnail(const QImage& image, double dpr) {
  if (image.isNull()) return QPixmap();
  const int side = physicalSide(dpr);
  const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // Scaling made the shorter side fit exactly, so the overhang of the longer one is cut equally at
  // both ends: 64x48 is copied from x = 8, y = 0.
  QPixmap square = QPixmap::fromImage(scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side));
  // Set last, because the crop above counts in device pixels.
  square.setDevicePixelRatio(dpr);
  return square;
}

SendFilesDialog::SendFilesDialog(const QString& conversationTitle, const QStringList& paths, const QImage& pasted,
                                 const I18n& i18n, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("sendFilesDialog"));
  setFixedWidth(400);
  // The dialog keeps its width: a long name ends in "…", its tool tip tells it whole.
  auto* title = new ElidingLabel(this);
  title->setFullText(i18n.tr(QStringLiteral("chat.forward_send_to")) + i18n.tr(QStringLiteral("common.colon")) + conversationTitle);
  title->setObjectName(QStringLiteral("contactName"));

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("conversationList"));
  list_->setIconSize(QSize(kIcon, kIcon));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  const double dpr = devicePixelRatioF();
  const QIcon fileIcon(renderLineIcon(kFileIcon, kIcon, themeColor(false).brand, dpr, false));
  if (!pasted.isNull()) {
    auto* item = new QListWidgetItem(QIcon(squareThumbnail(pasted, dpr)), i18n.tr(QStringLiteral("conv.preview.image")).trimmed(), list_);
    item->setData(Qt::SizeHintRole, QSize(0, kRowHeight));
  }
  for (const QString& path : paths) {
    const QFileInfo info(path);
    const QPixmap thumb = thumbnailOfFile(path, dpr);
    // A path that no longer exists still gets its row, with a size of 0.
    const QString size = QString::fromStdString(formatBytes(info.exists() ? quint64(info.size()) : 0));
    auto* item = new QListWidgetItem(thumb.isNull() ? fileIcon : QIcon(thumb), info.fileName() + QLatin1Char('\n') + size, list_);
    item->setData(Qt::ToolTipRole, plainToRichText(path));
    item->setData(Qt::SizeHintRole, QSize(0, kRowHeight));
  }
  // Between one and five rows high, whatever the count: 8 files give 5 * 64 + 2 = 322 and scroll,
  // an empty list gives 66. This relies on each row having the height kRowHeight.
  list_->setFixedHeight(std::min(std::max(list_->count(), 1), kVisibleRows) * kRowHeight + 2);

  auto* cancel = new QPushButton(i18n.tr(QStringLiteral("common.cancel")), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* send = new QPushButton(i18n.tr(QStringLiteral("chat.send")), this);
  send->setObjectName(QStringLiteral("primaryButton"));
  send->setDefault(true);
  send->setAutoDefault(true);
  connect(send, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(send);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  layout->addWidget(title);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  // The list takes no focus, so the keyboard starts on Send.
  send->setFocus(Qt::OtherFocusReason);
}

}  // namespace pellumo::desktop
