#include "desktop/settings/pages/oauth_grants_section.h"

#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/settings/pages/list_section.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

QString displayName(const OAuthGrant& grant) { return grant.name.isEmpty() ? grant.client_id : grant.name; }

}  // namespace

OAuthGrantsSection::OAuthGrantsSection(OAuthClient& client, const I18n& i18n, QWidget* parent)
    : QWidget(parent), client_(client), i18n_(i18n) {
  setObjectName(QStringLiteral("oauthGrants"));
  const ListSectionParts parts = buildListSection(this, i18n_.tr(QStringLiteral("oauth.grants")), 12);
  rowsLayout_ = parts.rows;
  status_ = parts.status;
}

OAuthGrantsSection::~OAuthGrantsSection() = default;

QString OAuthGrantsSection::dateText(const OAuthGrant& grant) const {
  const QString date = QDateTime::fromMSecsSinceEpoch(grant.authorized_ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
  return i18n_.tr(QStringLiteral("oauth.authorized_at"), {{QStringLiteral("date"), date}});
}

void OAuthGrantsSection::setStatus(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

QString OAuthGrantsSection::statusText() const { return status_->isHidden() ? QString() : status_->text(); }

QStringList OAuthGrantsSection::rowTexts() const {
  QStringList out;
  for (const OAuthGrant& grant : grants_) out.append(displayName(grant) + QStringLiteral(" · ") + dateText(grant));
  return out;
}

void OAuthGrantsSection::render() {
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const OAuthGrant& grant : std::as_const(grants_)) {
    auto* row = new QWidget(rowsLayout_->parentWidget());
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* name = new QLabel(displayName(grant), row);
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    auto* date = new QLabel(dateText(grant), row);
    date->setObjectName(QStringLiteral("contactSub"));
    date->setTextFormat(Qt::PlainText);
    texts->addWidget(date);
    rowLayout->addLayout(texts, 1);
    auto* button = new QPushButton(i18n_.tr(QStringLiteral("oauth.revoke")), row);
    button->setObjectName(QStringLiteral("oauthRevoke"));
    rowLayout->addWidget(button, 0, Qt::AlignVCenter);
    connect(button, &QPushButton::clicked, this, [this, id = grant.client_id] { revoke(id); });
    rowsLayout_->addWidget(row);
  }
  setStatus(grants_.isEmpty() ? i18n_.tr(QStringLiteral("oauth.grants_empty")) : QString());
}

void OAuthGrantsSection::reload() {
  QPointer<OAuthGrantsSection> self(this);
  client_.loadGrants(this, [self](int code, const QList<OAuthGrant>& grants) {
    if (!self) return;
    if (code == 0) {
      self->grants_ = grants;
      self->render();
      return;
    }
    self->setStatus(code == -1 ? self->i18n_.tr(QStringLiteral("common.network_error")) : self->i18n_.errorText(code));
  });
}

void OAuthGrantsSection::revoke(const QString& clientId) {
  QString name;
  bool found = false;
  for (const OAuthGrant& grant : std::as_const(grants_)) {
    if (grant.client_id != clientId) continue;
    name = displayName(grant);
    found = true;
  }
  if (!found) return;
  const QString text = i18n_.tr(QStringLiteral("oauth.revoke_confirm"), {{QStringLiteral("app"), name}});
  QPointer<OAuthGrantsSection> self(this);
  bool confirmed = false;
  if (confirmHandler_) {
    confirmed = confirmHandler_(text);
  } else {
    QMessageBox box(QMessageBox::Question, i18n_.tr(QStringLiteral("oauth.revoke")), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    confirmed = box.exec() == QMessageBox::Yes;
  }
  if (!self || !confirmed) return;
  client_.revoke(clientId, this, [self, clientId](int code) {
    if (!self) return;
    if (code == 0) {
      for (qsizetype i = self->grants_.size() - 1; i >= 0; --i) {
        if (self->grants_.at(i).client_id == clientId) self->grants_.removeAt(i);
      }
      self->render();
      return;
    }
    self->setStatus(code == -1 ? self->i18n_.tr(QStringLiteral("common.network_error")) : self->i18n_.errorText(code));
  });
}

}  // namespace pellumo::desktop
