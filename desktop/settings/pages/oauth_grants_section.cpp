/*
 * Lists the applications that hold a grant and lets the user revoke them one at a time. reload
 * fetches the grants into grants_, which the Rows model reads directly, and render brings the
 * model, the list's visibility and the empty message in line with it. A click on a row's button
 * goes through the model's id role to revoke, which asks first, then calls the client and drops
 * the row once that succeeds. Code that changes grants_ has to call render afterwards, or the view
 * keeps showing the earlier rows.
 */
#include "desktop/settings/pages/oauth_grants_section.h"

#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/settings/pages/list_section.h"
#include "desktop/ui/action_row_list.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/shared_list_model.h"

namespace pellumo::desktop {

namespace {

// Carries the client id with the row, so a click is resolved by id and not by a position that a
// reload may have shifted.
constexpr int kGrantIdRole = Qt::UserRole;

QString displayName(const OAuthGrant& grant) { return grant.name.isEmpty() ? grant.client_id : grant.name; }

}  // namespace

// The kept grants as rows, read as the view paints them.
class OAuthGrantsSection::Rows : public SharedListModel<OAuthGrant> {
 public:
  Rows(const OAuthGrantsSection& section, QObject* parent) : SharedListModel(parent), section_(section) { remember(); }

  // Texts are worked out on request from the grant itself, with no copy kept per row. The
  // accessible text joins both painted lines, because the name alone would leave out the date.
  QVariant data(const QModelIndex& index, int role) const override {
    const OAuthGrant* grant = rowAt(index);
    if (grant == nullptr) return {};
    switch (role) {
      case Qt::DisplayRole: return displayName(*grant);
      case ActionRowList::kSecondLineRole: return section_.dateText(*grant);
      case ActionRowList::kActionRole:
      case Qt::AccessibleDescriptionRole: return section_.i18n_.tr(QStringLiteral("oauth.revoke"));
      case Qt::AccessibleTextRole: return displayName(*grant) + u'\n' + section_.dateText(*grant);
      case kGrantIdRole: return grant->client_id;
      default: return {};
    }
  }

 private:
  // Points at the section's live list, not a copy, so the section must outlive the model; as the
  // model's parent it does.
  const QList<OAuthGrant>* heldRows() const override { return &section_.grants_; }

  const OAuthGrantsSection& section_;
};

OAuthGrantsSection::OAuthGrantsSection(OAuthClient& client, const I18n& i18n, QWidget* parent)
    : QWidget(parent), client_(client), i18n_(i18n) {
  setObjectName(QStringLiteral("oauthGrants"));
  const ListSectionParts parts = buildListSection(this, i18n_.tr(QStringLiteral("oauth.grants")), 12);
  status_ = parts.status;
  // However many grants, one view paints the rows in view.
  rows_ = new Rows(*this, this);
  list_ = new ActionRowList(parts.rows->parentWidget());
  list_->setObjectName(QStringLiteral("oauthGrantList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  list_->setLineLooks({QString(), QStringLiteral("contactSub")});
  list_->setButtonLook(QStringLiteral("oauthRevoke"));
  list_->setActionTexts({i18n_.tr(QStringLiteral("oauth.revoke"))});
  list_->setRowMargins(QMargins(0, 2, 0, 2));
  list_->setLineSpacing(0);
  list_->setHugsRows(true);
  // Too narrow for the date line beside the button, the button goes under the lines.
  list_->setFoldTextWidth(std::max(ActionRowList::kFoldTextWidth,
                                   list_->textWidth(1, dateText(OAuthGrant{QString(), QString(), QString(), 1700000000000}))));
  list_->setAccessibleName(i18n_.tr(QStringLiteral("oauth.grants")));
  list_->setModel(rows_);
  list_->hide();
  parts.rows->addWidget(list_);
  connect(list_, &ActionRowList::actionTriggered, this,
          [this](const QModelIndex& index) { revoke(index.data(kGrantIdRole).toString()); });
}

OAuthGrantsSection::~OAuthGrantsSection() = default;

// Turns the UTC milliseconds into the user's local day, so the same grant can show different dates
// in different time zones: 1700000000000 gives 2023-11-14 in UTC but 2023-11-15 in Tokyo. The
// constructor measures this very sample to learn how wide a date line gets.
QString OAuthGrantsSection::dateText(const OAuthGrant& grant) const {
  const QString date = QDateTime::fromMSecsSinceEpoch(grant.authorized_ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
  return i18n_.tr(QStringLiteral("oauth.authorized_at"), {{QStringLiteral("date"), date}});
}

// An empty text also hides the label, so clearing the status leaves no blank line behind.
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
  // The model is synced before the list is shown, so the view appears with the current rows. The
  // status is rewritten as well, which clears an error left by an earlier failure.
  rows_->sync();
  list_->setVisible(!grants_.isEmpty());
  setStatus(grants_.isEmpty() ? i18n_.tr(QStringLiteral("oauth.grants_empty")) : QString());
}

// On failure only the status changes: grants_ and the rows from the last successful load stay
// visible beneath the message.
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
  // An id that is no longer listed, such as one already removed, ends here without a question or a
  // request.
  if (!found) return;
  const QString text = i18n_.tr(QStringLiteral("oauth.revoke_confirm"), {{QStringLiteral("app"), name}});
  QPointer<OAuthGrantsSection> self(this);
  bool confirmed = false;
  if (confirmHandler_) {
    confirmed = confirmHandler_(text);
  } else {
    QMessageBox box(QMessageBox::Question, i18n_.tr(QStringLiteral("oauth.revoke")), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    // The application's name is part of the question; as plain text, any markup in it is shown
    // literally.
    box.setTextFormat(Qt::PlainText);
    confirmed = box.exec() == QMessageBox::Yes;
  }
  if (!self || !confirmed) return;
  // The id is captured by value because the caller's string, a temporary in the click handler, is
  // gone by the time the answer arrives.
  client_.revoke(clientId, this, [self, clientId](int code) {
    if (!self) return;
    if (code == 0) {
      // Walks backwards so that a removal does not shift entries still to be checked. With ids a,
      // b, a and a revoked, indexes 2 and 0 are removed and b remains. The list is updated here
      // without another load.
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
