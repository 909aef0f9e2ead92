/*
 * Lays out the About tab and reports the user's wishes without acting on them itself. The update
 * and announcement buttons only emit signals, and the answers come back through setUpdateStatus
 * and setAnnouncementsDot. Help and legal pages go through the LegalLinks child instead, so its
 * base URL must be set before those clicks open anything. The texts are translated once, in the
 * constructor.
 */
#include "desktop/settings/pages/about_page.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/remote/build_identity.h"
#include "desktop/settings/legal_links.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/settings_rows.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// Several labels share an object name, so looking one up by name does not single it out; the page
// keeps pointers to those it changes later.
QLabel* aboutLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

QString appVersion() {
  const QString version = QCoreApplication::applicationVersion();
  // Used when the application has set no version, so the label is never built from an empty one.
  return version.isEmpty() ? QStringLiteral("0.1.16") : version;
}

}  // namespace

// `i18n` must outlive the page: the local lambda uses it only during construction, but LegalLinks
// keeps a pointer to it.
AboutPage::AboutPage(const I18n& i18n, QWidget* parent) : QWidget(parent) {
  auto tr = [&i18n](const char* key) { return i18n.tr(QLatin1String(key)); };
  versionText_ = i18n.tr(QStringLiteral("me.about_version"),
                         {{QStringLiteral("version"), formatVersionLabel(appVersion(), appBuildNumber())}});

  auto* versionColumn = new QVBoxLayout;
  versionColumn->setSpacing(4);
  versionColumn->addWidget(aboutLabel("deviceName", tr("about.version_title"), this));
  versionColumn->addWidget(aboutLabel("contactSub", versionText_, this));
  checkButton = new QPushButton(tr("update.check"), this);
  checkButton->setObjectName(QStringLiteral("aboutCheckUpdate"));
  connect(checkButton, &QPushButton::clicked, this, &AboutPage::checkUpdateRequested);
  auto* versionLine = new QHBoxLayout;
  versionLine->addLayout(versionColumn, 1);
  versionLine->addWidget(checkButton, 0, Qt::AlignVCenter);
  statusLabel_ = aboutLabel("contactSub", QString(), this);
  statusLabel_->setWordWrap(true);
  // Plain text shows any markup in a status message literally instead of rendering it.
  statusLabel_->setTextFormat(Qt::PlainText);
  // Hidden until there is a status, so the empty label takes no height in the version block.
  statusLabel_->hide();
  auto* versionBlock = new QVBoxLayout;
  versionBlock->setSpacing(8);
  versionBlock->addLayout(versionLine);
  versionBlock->addWidget(statusLabel_);

  auto* announceLine = new QHBoxLayout;
  announceLine->setSpacing(8);
  announceLine->addWidget(aboutLabel("deviceName", tr("announce.title"), this));
  dotLabel_ = aboutLabel("aboutAnnouncementsDot", QString(), this);
  // Drawn once at the pixel ratio in force during construction; setAnnouncementsDot only shows or
  // hides it.
  dotLabel_->setPixmap(renderLineIcon(30, 10, themeColor(false).danger, devicePixelRatioF(), false));
  dotLabel_->hide();
  announceLine->addWidget(dotLabel_);
  announceLine->addStretch(1);
  announcementsButton_ = new QPushButton(tr("about.view"), this);
  announcementsButton_->setObjectName(QStringLiteral("aboutAnnouncements"));
  // This button and the help button carry the same visible text, so the accessible name tells a
  // screen reader which is which.
  announcementsButton_->setAccessibleName(tr("announce.title"));
  connect(announcementsButton_, &QPushButton::clicked, this, &AboutPage::announcementsRequested);
  announceLine->addWidget(announcementsButton_);

  // Passing false gives the bare titles with separators between them.
  legalLinks_ = new LegalLinks(i18n, false, this);

  auto* helpLine = new QHBoxLayout;
  helpLine->setSpacing(8);
  helpLine->addWidget(aboutLabel("deviceName", tr("me.help_center"), this));
  helpLine->addStretch(1);
  helpButton_ = new QPushButton(tr("about.view"), this);
  helpButton_->setObjectName(QStringLiteral("aboutHelpCenter"));
  helpButton_->setAccessibleName(tr("me.help_center"));
  // The help centre is one more legal document: same base URL, same opener.
  connect(helpButton_, &QPushButton::clicked, legalLinks_, [links = legalLinks_] { links->openDocument(QStringLiteral("help")); });
  helpLine->addWidget(helpButton_);

  auto* slogan = aboutLabel("contactSub", tr("app.name") + QStringLiteral(" · ") + tr("me.about_slogan"), this);
  slogan->setAlignment(Qt::AlignCenter);
  auto* copyright = aboutLabel("contactSub", i18n.tr(QStringLiteral("about.copyright")), this);
  copyright->setAlignment(Qt::AlignCenter);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QWidget* versionRow = settingsRow(versionBlock, this);
  versionRow->layout()->setContentsMargins(0, 8, 0, 12);
  layout->addWidget(versionRow);
  layout->addWidget(settingsRow(announceLine, this));
  layout->addWidget(settingsRow(helpLine, this));
  // The stretch takes spare height and the fixed 240 pixels remain when there is none, so the
  // legal links stay at the bottom, well apart from the rows.
  layout->addStretch(1);
  layout->addSpacing(240);
  layout->addWidget(legalLinks_);
  layout->addSpacing(12);
  layout->addWidget(slogan);
  layout->addWidget(copyright);
  layout->addSpacing(12);
  // Called after the layout has been filled, so that it is handed the complete set of rows.
  markSettingsGroupEnds(layout);

  // Expanding with a high stretch factor lets the page claim spare height from neighbours with a
  // lower factor, which gives the stretch above something to fill.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  policy.setVerticalStretch(100);
  setSizePolicy(policy);
}

void AboutPage::setUpdateStatus(const QString& text) {
  statusLabel_->setText(text);
  // Empty text hides the label again, so clearing the status also closes the gap it took.
  statusLabel_->setVisible(!text.isEmpty());
}

void AboutPage::setAnnouncementsDot(bool on) { dotLabel_->setVisible(on); }

// isHidden reports the label's own state, whereas isVisible would also be false while the tab or
// its window is not on screen.
QString AboutPage::updateStatus() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }

// Tests the dot's own state for the same reason, so the answer holds even before the page is first
// shown.
bool AboutPage::isAnnouncementsDotShown() const { return !dotLabel_->isHidden(); }

}  // namespace pellumo::desktop
