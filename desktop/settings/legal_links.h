// The row of links to the service's legal documents (user agreement, privacy policy), and the
// address of a legal document on the REST server.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

namespace pellumo::desktop {

class I18n;

struct LegalDocument {
  QString key;          // "terms" or "privacy"
  QString title;        // the name without its quotation marks, trimmed
  QString quotedTitle;  // the name as the agreement sentence writes it
};

// "/v1/legal/<key>" on the base URL's host, with lang and, for an explicit light or dark theme
// preference, theme as the whole query.
[[nodiscard]] QUrl legalDocumentUrl(const QUrl& base, const QString& key, const QString& lang);

// The documents named by quotation marks in the translated agreement sentence "login.agree_terms":
// the first is the user agreement, the second the privacy policy; further names are ignored.
[[nodiscard]] QList<LegalDocument> legalDocuments(const I18n& i18n);

class LegalLinks : public QWidget {
  Q_OBJECT

 public:
  using Opener = std::function<void(const QUrl&)>;

  // `quotedTitles`: the login page's form, names with their quotation marks and no separators;
  // otherwise bare names with a thin separator between neighbours.
  LegalLinks(const I18n& i18n, bool quotedTitles, QWidget* parent = nullptr);

  // Until a valid base URL is set, clicks do nothing.
  void setBaseUrl(const QUrl& url);
  [[nodiscard]] const QUrl& baseUrl() const { return baseUrl_; }
  // Replaces the desktop's launcher (which tells when no browser took the page); an empty opener
  // makes clicks do nothing.
  void setOpener(Opener opener);

  void openDocument(const QString& key);
  // Clicks the link at `index`; nothing for an index outside the row.
  void clickLink(int index);
  [[nodiscard]] QStringList linkTexts() const;

 private:
  const I18n* i18n_;
  QUrl baseUrl_;
  Opener opener_;
  QList<QPushButton*> buttons_;
};

}  // namespace pellumo::desktop
