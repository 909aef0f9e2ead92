// The bar that replaces the composer while the message list is selecting: forward one by one or
// combined, copy, add to favourites, save, delete, and the report-choosing form.
#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class ChatPanel;
class I18n;
class MessageListView;

class SelectionBar : public QFrame {
    Q_OBJECT

public:
    static constexpr int kLimit = 99;
    static constexpr int kReportLimit = 20;

    // Installs itself in the panel's bottom row and follows the panel's message list.
    SelectionBar(const I18n& i18n, ChatPanel* panel);

    [[nodiscard]] bool isReportMode() const { return reportMode_; }
    [[nodiscard]] QLabel* countLabel() const { return countLabel_; }
    [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
    // The seven buttons in bar order; the last is the report button.
    [[nodiscard]] const QList<QWidget*>& buttons() const { return buttons_; }
    [[nodiscard]] QWidget* button(const char* objectName) const;

    void startReportSelection(const QString& key);
    void copySelectedMessages();

private:
    QWidget* makeButton(int iconId, const char* textKey, const char* objectName, void (SelectionBar::*onClick)());
    void applySelectingMode(bool on);
    void refreshCancelTip();
    void refreshSelectionBar(int count);
    void forwardOneByOne();
    void forwardMerged();
    void favorite();
    void save();
    void remove();
    void report();
    void leave();

    const I18n& i18n_;
    ChatPanel* panel_;
    MessageListView* list_;
    QLabel* countLabel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QList<QWidget*> buttons_;
    QList<QWidget*> commonButtons_;
    QWidget* reportButton_ = nullptr;
    QWidget* copyButton_ = nullptr;
    QWidget* saveButton_ = nullptr;
    QWidget* favoriteButton_ = nullptr;
    bool reportMode_ = false;
};

}  // namespace pellumo::desktop
