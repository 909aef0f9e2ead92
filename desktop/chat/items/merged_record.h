// What the merged-record viewer shows for one merged chat record.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <string>

namespace pellumo::desktop {

// One forwarded message of a record.
struct MergedRow {
  QString senderName;
  QString timeText;  // local time, "yyyy-MM-dd HH:mm:ss"
  QString preview;
  std::string body;  // a nested merged record's whole message; empty for every other row
  int type = 0;      // v1::MsgType value
  std::string fileId;
  QString fileName;
  QString senderId;
};

// A record's title and its rows: a few rows made up front, or for a long record the count of its
// rows and the maker of one, so that a viewer makes only the rows it shows.
struct MergedRecord {
  using RowMaker = std::function<MergedRow(qsizetype index)>;

  QString title;
  QList<MergedRow> rows;
  qsizetype madeCount = 0;
  RowMaker makeRow;

  [[nodiscard]] qsizetype size() const { return makeRow ? madeCount : rows.size(); }
  [[nodiscard]] bool isEmpty() const { return size() == 0; }
  // The row at the index, which must lie within size().
  [[nodiscard]] MergedRow row(qsizetype index) const { return makeRow ? makeRow(index) : rows.at(index); }
};

}  // namespace pellumo::desktop
