// A list whose rows one view paints from a model: a first line, lines under it and, at the row's
// trailing end, a button or a figure. A list of any length makes no widget per row and measures no
// row: every row is as high as the lines it is set to hold. The button answers a click, and Enter or
// Space on the current row.
#pragma once

#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QTimer;

namespace pellumo::desktop {

class ActionRowList : public QListView {
  Q_OBJECT

 public:
  // What a row shows, by role; its first line is Qt::DisplayRole. An empty line under the first
  // leaves no gap.
  static constexpr int kSecondLineRole = Qt::UserRole + 64;
  static constexpr int kThirdLineRole = Qt::UserRole + 65;
  static constexpr int kFourthLineRole = Qt::UserRole + 70;
  // The button's text; empty: the row has none.
  static constexpr int kActionRole = Qt::UserRole + 66;
  // False greys the button out (a missing value counts as true).
  static constexpr int kActionEnabledRole = Qt::UserRole + 67;
  // A text at the trailing end in place of a button, and its colour (none: its look's).
  static constexpr int kFigureRole = Qt::UserRole + 68;
  static constexpr int kFigureColourRole = Qt::UserRole + 69;

  // Narrower than this beside the button, the lines take the row and the button goes under them.
  static constexpr int kFoldTextWidth = 120;

  explicit ActionRowList(QWidget* parent = nullptr);
  ~ActionRowList() override;

  // The lines' looks, by the object names the style sheet keys on (first line first; their count,
  // up to four, is the lines a row holds), and the figure's.
  void setLineLooks(const QStringList& objectNames, const QString& figureObjectName = QString());
  // The button's look, by object name (empty: a plain push button).
  void setButtonLook(const QString& objectName);
  // Every text the button may show: rows are as high and the button's room as wide as the largest.
  void setActionTexts(const QStringList& texts);
  // Narrower than this beside the button, the lines take the row and the button goes under them
  // (kFoldTextWidth by default): a list whose lines under the first have a known length sets it.
  void setFoldTextWidth(int pixels);
  // How wide a text is in the look of a line (0 the first).
  [[nodiscard]] int textWidth(int line, const QString& text) const;
  // Space around a row's content (left and right as read left to right; mirrored right to left).
  void setRowMargins(const QMargins& margins);
  void setLineSpacing(int pixels);
  // The first line may wrap onto this many rows (the last ends with an ellipsis when text is left);
  // every row keeps room for them.
  void setFirstLineRows(int rows);
  // The figure stands beside the first line (by default in the middle of the row).
  void setFigureBesideFirstLine(bool on);
  // As high as its rows up to about the page that scrolls it (or a few rows without one); past
  // that it scrolls itself.
  void setHugsRows(bool on);

  [[nodiscard]] int rowHeight() const { return rowHeightAt(viewport()->width()); }
  [[nodiscard]] int rowHeightAt(int width) const;
  // Where the row's button is painted, in the viewport; empty when it has none.
  [[nodiscard]] QRect actionRect(const QModelIndex& index) const;
  // Clicks the row's button as the mouse would, the row scrolled into view first; false when the
  // row has no button the mouse could reach.
  bool clickAction(int row);
  // The rows painted so far since the model last changed whole, first and last; -1 when none.
  [[nodiscard]] int firstRowShown() const { return shownFirst_; }
  [[nodiscard]] int lastRowShown() const { return shownLast_; }

  void setModel(QAbstractItemModel* model) override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  void actionTriggered(const QModelIndex& index);
  // Rows first to last were painted: what they show is on screen now.
  void rowsShown(int first, int last);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Delegate;
  struct Parts {
    QRect lines;
    QRect action;
    QRect figure;
  };

  friend class Delegate;
  void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // The row's lines, each one bounded line of text; empty ones under the first are left out.
  [[nodiscard]] QList<std::pair<int, QString>> linesOf(const QModelIndex& index) const;
  [[nodiscard]] int blockHeight(const QList<std::pair<int, QString>>& lines, int width) const;
  [[nodiscard]] QStringList firstLineRows(const QString& text, int width) const;
  // The row's whole lines when the row had to cut one; empty otherwise.
  [[nodiscard]] QString cutLines(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  [[nodiscard]] Parts partsOf(const QRect& row, Qt::LayoutDirection direction, const QModelIndex& index) const;
  [[nodiscard]] bool folds(int width) const;
  [[nodiscard]] QSize buttonSize(const QString& text) const;
  [[nodiscard]] int widestButton() const;
  [[nodiscard]] int linesHeight() const;
  [[nodiscard]] bool actionEnabled(const QModelIndex& index) const;
  void noteShown(int first, int last);
  void refit();
  void followPage();
  void forgetSizes();
  void setHover(const QModelIndex& index, bool onButton);
  void showKeyboardFocus(bool on);

  Delegate* delegate_ = nullptr;
  QList<QLabel*> lineLooks_;
  QLabel* figureLook_ = nullptr;
  QPushButton* buttonLook_ = nullptr;
  QStringList actionTexts_;
  QMargins rowMargins_;
  int lineSpacing_ = 2;
  int foldTextWidth_ = kFoldTextWidth;
  bool figureBesideFirstLine_ = false;
  int firstLineRows_ = 1;
  bool hugs_ = false;
  int hintHeight_ = 0;
  int laidOutRowHeight_ = 0;
  QPointer<QWidget> pageViewport_;
  mutable QHash<QString, QSize> buttonSizes_;
  QPersistentModelIndex hovered_;
  bool hoverOnButton_ = false;
  bool keyboardFocus_ = false;
  QPersistentModelIndex pressed_;
  int shownFirst_ = -1;
  int shownLast_ = -1;
  int pendingFirst_ = -1;
  int pendingLast_ = -1;
  QTimer* shownTimer_ = nullptr;
  QList<QMetaObject::Connection> modelConnections_;
};

}  // namespace pellumo::desktop
