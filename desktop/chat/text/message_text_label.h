// The label that shows the text of one message bubble.
#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QSizePolicy>
#include <QPointer>
#include <QString>

#include "desktop/chat/text/text_links.h"

namespace pellumo::desktop {

// Keeps the text exactly as given (the source text) and shows a display form: invisible break
// points in long unbroken runs, coloured links, or one elided line. Selections are made in display
// positions; copying always yields source text.
class MessageTextLabel : public QLabel {
    Q_OBJECT

public:
    explicit MessageTextLabel(QWidget* parent = nullptr);

    // Never called with linkify and singleLine both true.
    void setContent(const QString& text, bool linkify, bool singleLine);
    [[nodiscard]] const QString& sourceText() const { return sourceText_; }
    [[nodiscard]] const QString& displayText() const { return displayText_; }
    [[nodiscard]] bool isLinkified() const { return linkify_; }
    [[nodiscard]] bool isSingleLine() const { return singleLine_; }
    [[nodiscard]] const QList<TextLink>& links() const { return links_; }
    [[nodiscard]] const QString& linkColorName() const { return linkColorName_; }

    void selectAll();
    // Puts the selected source text on the clipboard; false when nothing is selected.
    bool copySelection();
    [[nodiscard]] QString selectedSourceText() const;
    [[nodiscard]] int displayToSource(int position) const;
    [[nodiscard]] int sourceToDisplay(int index) const;
    void setSourceSelection(int start, int length);
    void clearSelection();

    // Keeps one label with a selection: clears the previous holder's selection when it is another label.
    static void setSelectionOwner(QPointer<MessageTextLabel>& holder, MessageTextLabel* label);
    // The paragraph (start, length) around a source index, without a trailing carriage return.
    [[nodiscard]] static QPair<int, int> paragraphAt(const QString& text, int index);

    [[nodiscard]] QSize sizeHint() const override;
    // The width of sizeHint() without laying the text out for its height.
    [[nodiscard]] int sizeHintWidth() const;
    // Layouts ask for the height at the same few widths again and again; each answer is kept until
    // anything that changes the text's layout changes.
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void blankDoubleClicked();
    void selectionStarted(MessageTextLabel* label);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildDisplayText();
    void buildRichText();
    void applyElision();
    [[nodiscard]] QString currentLinkColor() const;
    // Whether sizes come from a shared measuring document instead of the label's own.
    [[nodiscard]] bool measuresWithRuler() const;
    [[nodiscard]] int rulerHeight(int width) const;
    // Drops the kept sizes when the text, font, format or geometry they were measured with changed.
    void checkSizeCache() const;
    void dropSizeCache() const;

    bool singleLine_ = false;
    QString sourceText_;
    QString displayText_;
    QList<int> displayToSourceMap_;
    QList<int> sourceToDisplayMap_;
    QList<TextLink> links_;
    bool linkify_ = false;
    QString linkColorName_;

    // What the kept sizes were measured with.
    struct SizeKey {
        QString source;
        QString text;
        QFont font;
        QMargins contents;
        int format = -1;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        bool wordWrap = false;
        bool singleLine = false;
        bool linkify = false;
    };
    static constexpr int kKeptWidths = 6;
    mutable SizeKey sizeKey_;
    mutable int keptWidths_[kKeptWidths] = {};
    mutable int keptHeights_[kKeptWidths] = {};
    mutable int keptCount_ = 0;
    mutable int keptNext_ = 0;
    mutable int hintWidth_ = -1;
    mutable int hintCap_ = -1;
    mutable QSize minHint_;
    mutable QSizePolicy minHintPolicy_;
};

}  // namespace pellumo::desktop
