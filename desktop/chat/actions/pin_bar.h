// The thin bar at the top of a group chat with the group's pinned messages: the first one as a
// line, a count button with the whole list and, for managers, unpinning after a confirmation.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace pellumo::desktop {

class ElidingLabel;
class I18n;

class PinBar : public QWidget {
    Q_OBJECT

public:
    struct Entry {
        quint64 seq = 0;
        QString text;
        // The units of the sender's name that lead the text: the name stays whole where it fits.
        qsizetype nameLength = 0;
    };

    static constexpr int kMenuTextUnits = 40;
    // A group may hold any number of pins; the bar keeps and lists the first ones, a menu's worth.
    static constexpr int kMenuPins = 100;

    PinBar(const I18n& i18n, QWidget* parent);

    // The first pins in order (past kMenuPins they are dropped) and how many the group holds in
    // all (at least as many as given; the count button shows it).
    void setPins(const QList<Entry>& pins, bool canUnpin, qsizetype count = -1);

    [[nodiscard]] const QList<Entry>& pins() const { return entries_; }
    [[nodiscard]] qsizetype count() const { return count_; }
    [[nodiscard]] QLabel* textLabel() const;
    [[nodiscard]] QToolButton* listButton() const { return listButton_; }
    [[nodiscard]] QMenu* menu() const { return menu_; }
    // The menu form of a pin text: shortened, "&" kept literal.
    [[nodiscard]] static QString menuText(const QString& text);

    // Asks before unpinning; the answer arrives as unpinRequested.
    void confirmUnpin(quint64 seq);

signals:
    void jumpRequested(qulonglong seq);
    void unpinRequested(qulonglong seq);
    // Emitted when the unpin question is about to run; tests answer it from here.
    void confirmationShown(QWidget* box);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuildMenu();
    void refreshText();

    const I18n* i18n_;
    QList<Entry> entries_;
    qsizetype count_ = 0;
    bool canUnpin_ = false;
    QLabel* iconLabel_ = nullptr;
    ElidingLabel* textLabel_ = nullptr;
    QToolButton* listButton_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace pellumo::desktop
