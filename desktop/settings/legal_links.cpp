/*
 * Builds a centred row of link buttons from the names quoted in the translated agreement sentence
 * and opens the matching document on a click. The titles are read once, when the widget is built,
 * while the address is put together at each click from the current base URL, language and theme
 * preference. A click passes through openDocument, which hands the finished address to the opener,
 * by default the desktop's launcher.
 */
#include "desktop/settings/legal_links.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>

#include <utility>

#include "desktop/ui/i18n.h"
#include "desktop/ui/link_notice.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/url_launcher.h"

namespace pellumo::desktop {

namespace {

// A flat link whose height never drops below one line of its font, so the row does not clip
// the text under style sheets that remove the padding.
class LinkButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  [[nodiscard]] QSize sizeHint() const override { return atLeastOneLine(QPushButton::sizeHint()); }
  [[nodiscard]] QSize minimumSizeHint() const override { return atLeastOneLine(QPushButton::minimumSizeHint()); }

 private:
  // Both size hints pass through here, so a layout that squeezes the row to its minimum still
  // leaves room for a line of text.
  [[nodiscard]] QSize atLeastOneLine(QSize size) const {
    size.setHeight(std::max(size.height(), QFontMetrics(font()).height()));
    return size;
  }
};

// A name in 《》, «», „“, “” or "", or in '' at the start or after white space.
const QRegularExpression& quotedNamePattern() {
  static const QRegularExpression pattern(
      QStringLiteral("(\u300A[^\u300B]+\u300B|\u00AB[^\u00BB]+\u00BB|\u201E[^\u201C]+\u201C|\u201C[^\u201D]+\u201D|"
                     "\"[^\"]+\")|(?:^|\\s)('[^']+')"));
  return pattern;
}

// The order must follow the order of the names in the agreement sentence, because legalDocuments
// pairs the two lists by position.
const QStringList& documentKeys() {
  static const QStringList keys{QStringLiteral("terms"), QStringLiteral("privacy")};
  return keys;
}

}  // namespace

QUrl legalDocumentUrl(const QUrl& base, const QString& key, const QString& lang) {
  // Trailing slashes are cut so that the joined path has no double slash: a base path of "/app/"
  // with the key "terms" gives "/app/v1/legal/terms". Any query of the base is replaced below.
  QUrl url = base;
  QString path = url.path(QUrl::FullyDecoded);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/v1/legal/") + key, QUrl::DecodedMode);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("lang"), lang);
  const ThemePreference theme = loadThemePreference();
  if (theme != ThemePreference::System) query.addQueryItem(QStringLiteral("theme"), themePreferenceName(theme));
  url.setQuery(query);
  return url;
}

QList<LegalDocument> legalDocuments(const I18n& i18n) {
  QStringList quoted;
  auto matches = quotedNamePattern().globalMatch(i18n.tr(QStringLiteral("login.agree_terms")));
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    // Group 1 holds names in paired or double quotes, group 2 those in single quotes; a match
    // fills just one. Group 2 leaves out the white space before the opening quote.
    const QString first = match.captured(1);
    quoted.append(first.isEmpty() ? match.captured(2) : first);
  }
  QList<LegalDocument> documents;
  // Stops at the shorter list, so a sentence with one quoted name gives only the "terms" link and
  // one with none gives an empty row.
  for (qsizetype i = 0; i < documentKeys().size() && i < quoted.size(); ++i) {
    const QString& name = quoted.at(i);
    // Each quotation mark is one UTF-16 unit, so dropping one at either end is enough: «Terms» has
    // 7 units and mid(1, 5) leaves Terms.
    documents.append({documentKeys().at(i), name.mid(1, name.size() - 2).trimmed(), name});
  }
  return documents;
}

// The widget keeps a pointer to `i18n`, which must outlive it.
LegalLinks::LegalLinks(const I18n& i18n, bool quotedTitles, QWidget* parent)
    : QWidget(parent), i18n_(&i18n), opener_([this](const QUrl& url) {
        // A page the user asked for and that never comes is told.
        UrlLauncher::open(url, this, [this](bool handedOn) {
          if (!handedOn) showLinkNotice(this, *i18n_, QStringLiteral("common.browser_failed"));
        });
      }) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addStretch(1);
  for (const LegalDocument& document : legalDocuments(i18n)) {
    if (!quotedTitles && !buttons_.isEmpty()) {
      auto* separator = new QFrame(this);
      separator->setObjectName(QStringLiteral("legalSeparator"));
      separator->setAttribute(Qt::WA_StyledBackground);
      separator->setFixedSize(1, 12);
      row->addWidget(separator, 0, Qt::AlignVCenter);
    }
    auto* button = new LinkButton(quotedTitles ? document.quotedTitle : document.title, this);
    button->setObjectName(QStringLiteral("linkButton"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // A copy for the lambda, since the list that `document` refers into is gone once the
    // constructor ends.
    const QString key = document.key;
    connect(button, &QPushButton::clicked, this, [this, key] { openDocument(key); });
    row->addWidget(button);
    buttons_.append(button);
  }
  row->addStretch(1);
}

void LegalLinks::setBaseUrl(const QUrl& url) { baseUrl_ = url; }

void LegalLinks::setOpener(Opener opener) { opener_ = std::move(opener); }

void LegalLinks::openDocument(const QString& key) {
  if (!opener_ || !baseUrl_.isValid() || baseUrl_.isEmpty()) return;
  opener_(legalDocumentUrl(baseUrl_, key, i18n_->language));
}

void LegalLinks::clickLink(int index) {
  if (index < 0 || index >= buttons_.size()) return;
  buttons_.at(index)->click();
}

QStringList LegalLinks::linkTexts() const {
  QStringList texts;
  for (const QPushButton* button : buttons_) texts.append(button->text());
  return texts;
}

}  // namespace pellumo::desktop
