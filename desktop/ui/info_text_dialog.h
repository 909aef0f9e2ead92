// The text-editing dialog of the group and channel information panels: OK runs the builder's
// handler, and does nothing while the dialog is disabled for a save on its way.
#pragma once

#include <QInputDialog>
#include <functional>

namespace pellumo::desktop {

class InfoTextDialog : public QInputDialog {
    Q_OBJECT

public:
    explicit InfoTextDialog(QWidget* parent = nullptr);

    // What OK or Enter does; the handler decides whether the dialog closes. Without one the
    // dialog simply closes as accepted.
    std::function<void()> acceptHandler;

public slots:
    void accept() override;
};

}  // namespace pellumo::desktop
