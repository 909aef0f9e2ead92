/*
 * A bar with one text label and a cancel button. It starts hidden, and showReplyText fills it and
 * shows it only for non-empty text. A click on the button is just passed on as cancelRequested;
 * the bar does not hide itself.
 */
#include "desktop/chat/composer/composer_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/plain_text_labels.h"

namespace pellumo::desktop {

ComposerBar::ComposerBar(const I18n& i18n, const QString& objectName, QWidget* parent) : QWidget(parent) {
  setObjectName(objectName);
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 4, 8, 4);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("editBarLabel"));
  label_->setTextFormat(Qt::PlainText);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QStringLiteral("editBarCancel"));
  cancel_->setFlat(true);
  // Without focus on click, cancelling does not take the keyboard away from the editor.
  cancel_->setFocusPolicy(Qt::NoFocus);
  cancel_->setToolTip(i18n.tr(QStringLiteral("common.cancel")));
  cancel_->setAccessibleName(cancel_->toolTip());
  setButtonLineIcon(cancel_, 41, 14);
  layout->addWidget(label_, 1);
  layout->addWidget(cancel_, 0);
  connect(cancel_, &QPushButton::clicked, this, &ComposerBar::cancelRequested);
  hide();
}

void ComposerBar::showReplyText(const QString& text) {
  // A sender's name and text: the bar takes a bounded prefix.
  label_->setText(elidedPreview(QFontMetrics(label_->font()), text, kReplyTextWidth));
  // Tool tips detect rich text by themselves, so the message is converted first and its markup
  // characters show as typed.
  label_->setToolTip(plainToRichText(previewLine(text)));
  setVisible(!text.isEmpty());
}

}  // namespace pellumo::desktop
