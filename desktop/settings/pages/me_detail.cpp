#include "desktop/settings/pages/me_detail.h"

#include <algorithm>

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/directory/my_devices.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/privacy_settings.h"
#include "desktop/settings/pages/block_list.h"
#include "desktop/settings/pages/oauth_grants_section.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/settings/pages/about_page.h"
#include "desktop/settings/pages/storage_section.h"
#include "desktop/ui/avatar_video_view.h"
#include "desktop/ui/field_fit.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/general_settings_values.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/narrow_margins.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/wallet/vip_page.h"
#include "desktop/wallet/wallet_page.h"

namespace pellumo::desktop {
namespace {

constexpr int kPageCount = 10;
constexpr int kWalletSection = 5;
constexpr int kSecuritySection = 6;
constexpr int kFavoritesSection = 7;
constexpr int kVipSection = 8;
const char kAutoDeleteKey[] = "auto_delete_months";

// Selects the entry whose data equals `value`; the first entry when none does.
void selectByData(QComboBox* box, const QVariant& value) {
  const int index = box->findData(value, Qt::UserRole, Qt::MatchExactly);
  box->setCurrentIndex(index >= 0 ? index : 0);
}

constexpr int kCardMaxWidth = 520;
constexpr int kScaffoldMargin = 24;
// A narrow scroll area trades the margins around and inside the card for room for its rows.
constexpr int kNarrowScaffoldMargin = 12;
constexpr int kNarrowCardMargin = 16;
// The widest the nickname field asks to be for its name: the card's row at the window's smallest.
constexpr int kNameFieldWidth = 290;
// The narrowest it keeps when the pane is narrower still (a side pane widened by its handle).
constexpr int kNameFieldLeast = 120;

}  // namespace

QScrollArea* wrapMeCard(QWidget* card, QWidget* parent) {
  card->setObjectName(QStringLiteral("contactCard"));
  // No fixed minimum: the card's layout asks for what its rows need as they are shown now (wrapped
  // rows need less), so a narrow window scrolls nothing sideways.
  card->setMaximumWidth(kCardMaxWidth);

  // The card takes the page's width up to its bound and stands centred beyond it: its labels get
  // the room there is instead of wrapping in a narrow column beside an empty half page.
  auto* centre = new QHBoxLayout;
  centre->addStretch(0);
  centre->addWidget(card, 1);
  centre->addStretch(0);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kScaffoldMargin, kScaffoldMargin, kScaffoldMargin, kScaffoldMargin);
  column->addLayout(centre);
  column->addStretch(1);

  auto* area = new QScrollArea(parent);
  area->setObjectName(QStringLiteral("meCardScroll"));
  // Set while the area is still empty: set later, it restyles the whole card it holds by then.
  area->setStyleSheet(QStringLiteral("QScrollArea#meCardScroll { background: transparent; }"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(content);
  if (OverlayScrollBar* bar = installOverlayScrollBar(area, 64)) bar->setAutoHide(true);
  area->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  // Narrow, the card keeps as little room above it as beside it: the pane's own top margin is that
  // room already.
  narrowMarginsBelow(area, kCardMaxWidth + 2 * kScaffoldMargin, column,
                     QMargins(kNarrowScaffoldMargin, 0, kNarrowScaffoldMargin, kNarrowScaffoldMargin), card->layout(),
                     kNarrowCardMargin);
  return area;
}

QString replyErrorText(int code, const I18n& i18n) {
  if (code == -1) return i18n.tr(QStringLiteral("common.network_error"));
  return i18n.errorText(code);
}

MeDetail::MeDetail(MyProfile* profile, MyDevices* devices, const I18n& i18n, QWidget* parent)
    : QWidget(parent), profile_(profile), devices_(devices), i18n_(i18n) {
  setObjectName(QStringLiteral("contactDetail"));
  // The pane's colour from its top edge on, behind every page's card and scroll area.
  setProperty("pageSurface", true);
  setAttribute(Qt::WA_StyledBackground);
  toast_ = new QLabel(this);
  toast_->setObjectName(QStringLiteral("contactSub"));
  toast_->setAlignment(Qt::AlignCenter);
  toast_->hide();

  pages_ = new QStackedWidget(this);
  pages_->addWidget(buildProfilePage());
  pages_->addWidget(buildPrivacyPane());
  pages_->addWidget(buildDevicesPage());
  pages_->addWidget(buildGeneralPage());
  for (int index = 4; index < kPageCount - 1; ++index) pages_->addWidget(new QWidget(pages_));
  about_ = new AboutPage(i18n_, this);
  pages_->addWidget(about_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 12, 0, 0);
  layout->addWidget(pages_, 1);

  if (profile_) connect(profile_, &MyProfile::changed, this, &MeDetail::applyProfile);
  applyProfile();
}

void MeDetail::showSection(int section) {
  toast(QString());
  pages_->setCurrentIndex(section);
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  QMargins margins = layout->contentsMargins();
  margins.setTop(12);
  layout->setContentsMargins(margins);
  switch (section) {
    case 1:
      // The authorised apps first, then the block list; each asks afresh on every visit.
      if (auto* grants = qobject_cast<OAuthGrantsSection*>(oauthGrants_)) grants->reload();
      if (auto* blocked = qobject_cast<BlockList*>(blockList_)) blocked->reload();
      break;
    case 2:
      if (devices_) devices_->load();
      break;
    case 3:
      if (storage_ && !storage_->isHidden()) storage_->refreshUsage();
      break;
    case kWalletSection:
      if (wallet_) wallet_->refresh();
      break;
    case kVipSection:
      if (vip_) vip_->refresh();
      break;
    case kFavoritesSection:
      showFavorites();
      break;
    default:
      break;
  }
}

void MeDetail::showToast(const QString& text, bool autoHide) {
  toast_->setText(text);
  toast_->setVisible(!text.isEmpty());
  if (!text.isEmpty()) {
    placeToast();
    toast_->raise();
  }
  const qint64 generation = ++toastGeneration_;
  if (!autoHide || text.isEmpty()) return;
  QTimer::singleShot(kToastMs, Qt::CoarseTimer, toast_, [this, generation] {
    if (toastGeneration_ == generation) toast_->hide();
  });
}

void MeDetail::placeToast() { toast_->setGeometry(0, 4, width(), toast_->sizeHint().height()); }

void MeDetail::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!toast_->isHidden()) placeToast();
  keepTextWhole(nicknameEdit_, nicknameEdit_->text(), nameFieldWidth());
}

// The name asks for no more than a narrow pane's card row holds, so the pane never scrolls sideways.
int MeDetail::nameFieldWidth() const {
  const int room = width() - 2 * (kNarrowScaffoldMargin + kNarrowCardMargin);
  return std::clamp(room, kNameFieldLeast, kNameFieldWidth);
}

void MeDetail::applyProfile() {
  applying_ = true;
  const OwnProfile empty;
  const OwnProfile& own = profile_ ? profile_->profile() : empty;
  bindProfileAvatar();
  avatarVideoRemove_->setVisible(!own.avatarVideoFileId.isEmpty());
  if (own.avatarVideoFileId.isEmpty() && avatarVideo_) avatarVideo_->setVideo(QString());
  if (!nicknameEdit_->hasFocus()) {
    nicknameEdit_->setText(own.nickname);
    // The whole name where the card has room (the save button then goes under the field), and its
    // start, not its end, where it has not.
    keepTextWhole(nicknameEdit_, own.nickname, nameFieldWidth());
    nicknameEdit_->setCursorPosition(0);
  }
  usernameLabel_->setText(own.username.isEmpty() ? i18n_.tr(QStringLiteral("me.username_unset")) : own.username);
  copyUsernameButton_->setEnabled(!own.username.isEmpty());
  if (!bioEdit_->hasFocus()) bioEdit_->setText(own.bio);
  if (!regionEdit_->hasFocus()) regionEdit_->setText(own.region);
  genderCombo_->setCurrentIndex(genderCombo_->findData(own.gender, Qt::UserRole, Qt::MatchExactly));
  if (!patSuffixEdit_->hasFocus()) patSuffixEdit_->setText(own.patSuffix);
  const bool loaded = !own.id.isEmpty();
  if (security_ && loaded && profile_) {
    security_->setTwoFactor(own.twoFaEnabled);
    security_->setDeletionTarget(profile_->codeTarget(), profile_->needsEmailBinding());
    security_->setContacts(own.phone, own.email);
  }
  if (wallet_ && loaded && profile_) {
    wallet_->codeTarget = profile_->codeTarget();
    wallet_->needsEmailBinding = profile_->needsEmailBinding();
  }
  phoneLabel_->setText(own.phone);

  const QJsonObject privacy = profile_ ? profile_->privacy() : QJsonObject();
  for (auto it = audience_.cbegin(); it != audience_.cend(); ++it)
    selectByData(it.value(), privacy.value(it.key()).toString());
  for (auto it = switches_.cbegin(); it != switches_.cend(); ++it)
    it.value()->setChecked(privacy.value(it.key()) == QJsonValue(true));
  for (const QString& key : privacyCallKeys()) {
    if (QComboBox* box = audience_.value(key)) privacyForm_->setRowVisible(box, privacy.contains(key));
  }
  const bool autoDelete = privacy.contains(QLatin1String(kAutoDeleteKey));
  for (QWidget* row : std::as_const(autoDeleteRows_)) privacyForm_->setRowVisible(row, autoDelete);
  autoDeleteNote_->setVisible(autoDelete);
  const QJsonValue months = privacy.value(QLatin1String(kAutoDeleteKey));
  selectByData(autoDeleteSelector_, months.isDouble() && months.toDouble() == months.toInt() ? months.toInt() : 0);
  applying_ = false;
}

void MeDetail::applyGeneralSettings() {
  if (!themeSelector_ || !settings_) return;
  applying_ = true;
  const bool editable = settings_->isLoaded() && !settings_->isBusy();
  selectByData(themeSelector_, themePreferenceName(settings_->theme()));
  themeSelector_->setEnabled(editable);
  if (fontSlider_) {
    fontSlider_->setValue(qMax(0, chatFontSizeNames().indexOf(settings_->chatFontSize())));
    fontSlider_->setEnabled(editable);
  }
  if (listModeSelector_) {
    selectByData(listModeSelector_, settings_->convListMode());
    listModeSelector_->setEnabled(editable);
  }
  if (translationSelector_) {
    selectByData(translationSelector_, settings_->translationTarget());
    translationSelector_->setEnabled(editable);
  }
  if (emojiSwitch_) {
    emojiSwitch_->setChecked(settings_->emojiAutoplay());
    emojiSwitch_->setEnabled(editable);
  }
  applying_ = false;
}

void MeDetail::replacePage(int index, QWidget* page) {
  QWidget* placeholder = pages_->widget(index);
  const int current = pages_->currentIndex();
  pages_->insertWidget(index, page);
  if (placeholder) {
    pages_->removeWidget(placeholder);
    placeholder->deleteLater();
  }
  if (current == index) pages_->setCurrentIndex(index);
}

// A page in a scroll area of its own: a short window scrolls it rather than squeeze it.
QScrollArea* MeDetail::scrolledPage(QWidget* page) {
  auto* area = new QScrollArea(this);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(page);
  // Drawn on the Me area's own colour, as the card pages are (the area fills its widget with the
  // window's colour otherwise).
  area->viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
  return area;
}

void MeDetail::setWallet(Wallet* wallet) {
  if (!wallet || wallet_) return;
  wallet_ = new WalletPage(wallet, i18n_, this);
  if (profile_) {
    wallet_->codeTarget = profile_->codeTarget();
    wallet_->needsEmailBinding = profile_->needsEmailBinding();
  }
  replacePage(kWalletSection, scrolledPage(wallet_));
}

void MeDetail::setCoinOps(CoinOps* ops) {
  if (!ops || vip_) return;
  vip_ = new VipPage(ops, i18n_, this);
  replacePage(kVipSection, scrolledPage(vip_));
}

void MeDetail::setApiClient(ApiClient* api) {
  if (!api || security_) return;
  security_ = new SecurityPage(*api, i18n_, this);
  if (profile_) {
    const OwnProfile& own = profile_->profile();
    security_->setTwoFactor(own.twoFaEnabled);
    security_->setDeletionTarget(profile_->codeTarget(), profile_->needsEmailBinding());
    security_->setContacts(own.phone, own.email);
    connect(security_, &SecurityPage::twoFactorChanged, profile_, [profile = profile_] { profile->load(); });
    connect(security_, &SecurityPage::contactsChanged, profile_, [profile = profile_] { profile->load(); });
  }
  replacePage(kSecuritySection, scrolledPage(security_));
}

void MeDetail::setOAuthGrants(QWidget* section) {
  if (!section || oauthGrants_) return;
  oauthGrants_ = section;
  privacyLayout_->addWidget(section, 0);
}

void MeDetail::setBlockList(QWidget* list) {
  if (!list || blockList_) return;
  blockList_ = list;
  privacyLayout_->addWidget(list, 0);
}

void MeDetail::setFavorites(QWidget* page, std::function<void()> shown) {
  if (!page || favoritesPage_) return;
  favoritesPage_ = page;
  favoritesShown_ = std::move(shown);
  QWidget* host = pages_->widget(kFavoritesSection);
  if (!host->layout()) new QVBoxLayout(host);
  host->layout()->setContentsMargins(0, 0, 0, 0);
  // The pane may come while the favourites tab shows the page: it stays there until the section shows.
  if (page->isVisible()) return;
  host->layout()->addWidget(page);
  page->show();
}

void MeDetail::showFavorites() {
  if (!favoritesPage_) return;
  QWidget* host = pages_->widget(kFavoritesSection);
  if (favoritesPage_->parentWidget() != host) {
    host->layout()->addWidget(favoritesPage_);
    favoritesPage_->show();
  }
  if (favoritesShown_) favoritesShown_();
}

void MeDetail::setAvatarVideo(const QString& localPath) {
  if (!avatarVideo_) return;
  avatarVideo_->setVideo(localPath);
}

int MeDetail::currentSection() const { return pages_->currentIndex(); }

QString MeDetail::toastText() const { return toast_->isHidden() ? QString() : toast_->text(); }

bool MeDetail::isAvatarVideoRemoveShown() const { return !avatarVideoRemove_->isHidden(); }

bool MeDetail::isPrivacyRowShown(const QString& key) const {
  QWidget* control = key == QLatin1String(kAutoDeleteKey) ? static_cast<QWidget*>(autoDeleteSelector_)
                                                          : static_cast<QWidget*>(audience_.value(key));
  return control != nullptr && control->isVisibleTo(window());
}

QJsonValue MeDetail::privacyControlValue(const QString& key) const {
  if (key == QLatin1String(kAutoDeleteKey)) return autoDeleteSelector_->currentData().toInt();
  if (QComboBox* box = audience_.value(key)) return box->currentData().toString();
  if (QAbstractButton* button = switches_.value(key)) return button->isChecked();
  return QJsonValue::Null;
}

ThemePreference MeDetail::selectedTheme() const {
  if (!themeSelector_) return ThemePreference::System;
  return parseThemePreference(themeSelector_->currentData().toString());
}

}  // namespace pellumo::desktop
