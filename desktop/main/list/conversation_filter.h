// The conversations whose title or preview contains the side pane's query, ignoring case, as
// QString::contains(query, Qt::CaseInsensitive) finds them. Each row's texts are folded once (and
// again only for the rows the sync's edits name), and a query that grows from the one before looks
// only at what that one matched: a keystroke in a list of tens of thousands of conversations.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "desktop/main/chunked_list.h"
#include "desktop/main/row_list.h"

namespace pellumo::desktop {

class ConversationFilter {
 public:
  // The rows searched; the texts follow their edits, the answers kept for earlier queries go.
  void setRows(const RowList& rows);
  // Folds the texts of every row now (the search opens), so that the first keystroke does not.
  void prepare();
  // The rows (in their order) whose title or preview contains the trimmed query; every row for an
  // empty one.
  [[nodiscard]] RowList matches(const QString& query);
  // Whether a row of that id matches the trimmed query.
  [[nodiscard]] bool matchesId(const QString& id, const QString& query);

  // Each code point's simple case folding, which QString's case-insensitive search compares; a text
  // that folds to itself is shared, not copied.
  [[nodiscard]] static QString folded(const QString& text);

 private:
  struct Texts {
    QString title;
    QString preview;
    quint64 units = 0;  // a bit for each UTF-16 unit of either text, by its value modulo 64
  };
  struct Step {
    QString query;                 // folded
    QList<qsizetype> rows;         // indexes of the matched rows, ascending
    RowList matches;               // made when first asked
    bool matchesMade = false;
    QSet<QString> ids;             // for rows of repeated ids: made when first asked
    bool idsMade = false;
  };
  [[nodiscard]] static Texts textsOf(const ConversationItem& row);
  [[nodiscard]] static quint64 unitsOf(const QString& text);
  [[nodiscard]] Step& stepFor(const QString& foldedQuery);

  RowList rows_;
  // For rows whose ids are distinct: each row's folded texts in row order, and by id.
  ChunkedList<Texts> texts_;
  QHash<QString, Texts> textsById_;
  bool textsMade_ = false;
  // Answers of the queries typed since the rows changed, each query containing the one before.
  QList<Step> steps_;
};

}  // namespace pellumo::desktop
