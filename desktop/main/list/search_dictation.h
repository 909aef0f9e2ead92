// Speech dictation as the search field's voice typing sees it. The chat composer's dictation plugs
// in behind this; without one the voice button stays hidden.
#pragma once

#include <QObject>
#include <QString>

namespace pellumo::desktop {

class SearchDictation : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~SearchDictation() override = default;

  [[nodiscard]] virtual bool isSupported() const = 0;
  [[nodiscard]] virtual bool isRunning() const = 0;
  virtual void start(const QString& language) = 0;
  virtual void stop() = 0;

 signals:
  void textChanged(const QString& text, bool final);
  void stopped();
  void failed(const QString& reason);
};

}  // namespace pellumo::desktop
