// Every list the service sends, as the bulk sweep serves it at length and shows it: one row per
// list, with the answers or pushes that carry it, how to serve it long, how to open the page that
// shows it and how to close that page again. A list the program starts to receive gets its row
// here, and its source in bulkListSources().
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QWidget;

namespace pellumo::desktop::test {

class BulkAccount;

// The sweep's usual length; a list the program asks for in pages is served over as many pages as
// it asks for, each as long as the service's page allows.
inline constexpr int kBulkEntries = 100000;
// The length a list whose mend waits on another branch runs at: its fault shows within seconds.
inline constexpr int kKnownFailureEntries = 1000;

struct BulkList {
  using Serve = std::function<void(BulkAccount&, int entries)>;
  using Open = std::function<QWidget*(BulkAccount&, int entries)>;
  using Close = std::function<void(BulkAccount&)>;

  explicit BulkList(QString listName, QStringList carriedBy = {}, Serve served = {}, Open opened = {}, Close closed = {},
                    int length = kBulkEntries)
      : name(std::move(listName)),
        sources(std::move(carriedBy)),
        serve(std::move(served)),
        open(std::move(opened)),
        close(std::move(closed)),
        entries(length) {}

  QString name;
  // The answers ("GET /v1/users/me/devices") and pushes ("push friend_request", "frame SyncResp")
  // that carry it.
  QStringList sources;
  // Before sign-in: the peer's answers (or what it pushes after) holding `entries` entries.
  Serve serve;
  // After sign-in: opens the page that shows the list and waits until its answers are in; the page
  // (what the sweep scrolls through and looks into), or null when it never came.
  Open open;
  // Closes the page as a person leaves it; by default the chats tab is shown again.
  Close close;
  // After sign-in, before anything is counted: what reaches the program as messages (pushed a few
  // hundred at a time), whose storing is the chat's and not the page's.
  Open fill;
  int entries = kBulkEntries;
  // A text every shown entry holds: the sweep finds one on the page, or it measured nothing.
  QString marker;
  // Whether closing takes the page away (a dialog, a window); a page of the main window stays,
  // with the rows in view.
  bool closes = false;

  BulkList&& showing(const QString& text) && {
    marker = text;
    return std::move(*this);
  }
  // The length at which the list's known fault shows within seconds, while it waits for its mend.
  int knownFailureEntries = kKnownFailureEntries;
  BulkList&& failingFrom(int length) && {
    knownFailureEntries = length;
    return std::move(*this);
  }
  BulkList&& filledBy(Open filling) && {
    fill = std::move(filling);
    return std::move(*this);
  }
  BulkList&& closing() && {
    closes = true;
    return std::move(*this);
  }
};

[[nodiscard]] QList<BulkList> bulkLists();

// Lists whose known fault is not mended on main yet (mended on a branch not merged, or still to
// mend): they still fail and are reported, and run at their knownFailureEntries, which show the
// fault within seconds (at full length some hang for minutes). Whoever merges a mend clears its
// name, and the list runs at its full length from then on.
[[nodiscard]] QStringList bulkKnownFailures();
// The length the sweep and its benchmark serve a list at.
[[nodiscard]] int sweptEntries(const BulkList& list);

// Until some shown text under the page (a label's, a button's, a row's of a view) holds the marker.
// `checks` is told true before and false after each look at the page: the harness's own work on the
// GUI thread, which a benchmark leaves out of the program's turns.
[[nodiscard]] bool waitShown(QWidget* page, const QString& marker, int timeoutMs = 60000,
                             const std::function<void(bool begins)>& checks = {});
// Scrolls every list under the page to its middle and its end, as a person looking through it.
void scrollThrough(QWidget* page);

// Where the program reads a list from outside: a source file and how many places in it read an
// array (or a repeated field of the wire, its "Message.field"), with the lists (the rows above)
// those places fill; else why the length needs no row (`bounded`), or, for a list that has no row
// yet, what it is (`toCome`: the sweep names them in its report).
struct ListReader {
  const char* file;
  int reads;
  QStringList lists;
  const char* bounded = nullptr;
  const char* toCome = nullptr;
};

[[nodiscard]] QList<ListReader> bulkListReaders();
[[nodiscard]] QList<ListReader> bulkProtoLists();

// The places in a source text that read an array (the pattern the registry counts).
[[nodiscard]] int arrayReads(const QString& source);
// The repeated fields of a .proto text, as "Message.field".
[[nodiscard]] QStringList protoRepeatedFields(const QString& proto);

}  // namespace pellumo::desktop::test
