/*
 * Builds the framed rows and headings of a settings layout, then marks where each run of rows
 * ends. The parts are tied together by object names: settingsRow() names its widget, and
 * markSettingsGroupEnds() later finds rows by that same name. The marking is a snapshot, so it has
 * to run again after rows are added, removed, shown or hidden.
 */
#include "desktop/ui/settings_rows.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include "desktop/ui/wrap_anywhere_label.h"

namespace pellumo::desktop {
namespace {

const QString kRowName = QStringLiteral("settingsRow");

bool isRow(const QWidget* widget) { return widget != nullptr && widget->objectName() == kRowName; }

}  // namespace

QWidget* settingsRow(QLayout* content, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(kRowName);
  row->setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 12, 0, 12);
  // The row's layout takes ownership of the content layout, so the caller must not delete it or
  // use it elsewhere.
  if (content != nullptr) layout->addLayout(content);
  return row;
}

QWidget* settingsGroupHead(const QString& title, QWidget* parent, const QString& subtitle) {
  auto* head = new QWidget(parent);
  head->setObjectName(QStringLiteral("settingsGroupHead"));
  head->setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(head);
  layout->setContentsMargins(0, 0, 0, 16);
  layout->setSpacing(8);
  auto* titleLabel = new QLabel(title, head);
  titleLabel->setObjectName(QStringLiteral("settingsGroupTitle"));
  layout->addWidget(titleLabel);
  if (!subtitle.isEmpty()) {
    auto* sub = new QLabel(subtitle, head);
    sub->setObjectName(QStringLiteral("contactSub"));
    sub->setWordWrap(true);
    layout->addWidget(sub);
  }
  return head;
}

void markSettingsGroupEnds(QLayout* layout) {
  if (layout == nullptr) return;
  const int count = layout->count();
  for (int i = 0; i < count; ++i) {
    QWidget* row = layout->itemAt(i)->widget();
    if (!isRow(row)) continue;
    int next = i + 1;
    // Hidden rows directly below are passed over: with A shown, B hidden and then a heading, the
    // search from A stops at the heading and A becomes the end.
    while (next < count && isRow(layout->itemAt(next)->widget()) && layout->itemAt(next)->widget()->isHidden())
      ++next;
    const bool end = next >= count || !isRow(layout->itemAt(next)->widget());
    row->setProperty("groupEnd", end);
    // Style sheet property selectors are matched when a widget is polished, so the new value shows
    // only after this.
    row->style()->unpolish(row);
    row->style()->polish(row);
  }
}

QHBoxLayout* toggleRow(QAbstractButton* button, QWidget* parent) {
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* label = new WrapAnywhereLabel(button != nullptr ? button->text() : QString(), parent);
  label->setObjectName(QStringLiteral("deviceName"));
  label->setWordWrap(true);
  label->setBuddy(button);
  layout->addWidget(label, 1);
  if (button != nullptr) layout->addWidget(button, 0, Qt::AlignVCenter);
  return layout;
}

}  // namespace pellumo::desktop
