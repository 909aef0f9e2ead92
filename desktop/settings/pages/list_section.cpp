/*
 * Builds a section from top to bottom as heading, rows and status line, and hands back the two
 * parts the caller fills.
 */
#include "desktop/settings/pages/list_section.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pellumo::desktop {

ListSectionParts buildListSection(QWidget* section, const QString& title, int topMargin) {
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, topMargin, 0, 0);
  auto* heading = new QLabel(title, section);
  heading->setObjectName(QStringLiteral("groupInfoSection"));
  layout->addWidget(heading);
  // The rows get a widget of their own, which callers reach through parts.rows->parentWidget() to
  // parent what they add.
  auto* rows = new QWidget(section);
  ListSectionParts parts;
  parts.rows = new QVBoxLayout(rows);
  parts.rows->setContentsMargins(0, 0, 0, 0);
  parts.rows->setSpacing(4);
  layout->addWidget(rows);
  parts.status = new QLabel(section);
  parts.status->setObjectName(QStringLiteral("contactSub"));
  parts.status->setTextFormat(Qt::PlainText);
  parts.status->setWordWrap(true);
  parts.status->hide();
  layout->addWidget(parts.status);
  return parts;
}

}  // namespace pellumo::desktop
