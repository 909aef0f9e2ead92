// The offer of a newer build: version, release notes, the download's progress, the ready installer
// and failures with a retry. It only shows what it is told and asks for the work through signals.
#pragma once

#include <QDialog>

#include "desktop/remote/update_info.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace pellumo::desktop {

class I18n;

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    enum State { Offer = 0, Downloading = 1, Ready = 2, Failed = 3 };
    Q_ENUM(State)

    // The most of the release notes laid out: far more than any real notes.
    static constexpr qsizetype kShownNotesLimit = 4096;

    UpdateDialog(const UpdateInfo& info, const I18n& i18n, QWidget* parent = nullptr);

    // -1: the size of the download is not known.
    void setProgress(int percent);
    void showReady();
    // `reason` is an AppUpdater::Failure.
    void showFailure(int reason);

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const UpdateInfo& info() const { return info_; }

signals:
    void updateRequested();
    void laterRequested();
    void backgroundRequested();
    void installRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setState(State state);
    [[nodiscard]] QPushButton* addPrimaryButton(const QString& textKey, const char* role);

    UpdateInfo info_;
    const I18n& i18n_;
    State state_ = Offer;

    QLabel* title_ = nullptr;
    QLabel* forcedNote_ = nullptr;
    QScrollArea* notesArea_ = nullptr;
    QLabel* notes_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* background_ = nullptr;
    QPushButton* updateNow_ = nullptr;
    QPushButton* install_ = nullptr;
    QPushButton* retry_ = nullptr;
};

}  // namespace pellumo::desktop
