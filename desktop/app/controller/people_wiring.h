// The signed-in account's contacts, discover and group and channel creation, wired to the
// controller and the main window; made after the main window and gone before it.
#pragma once

#include <QObject>

namespace pellumo::desktop {

class AppController;

class PeopleWiring : public QObject {
  Q_OBJECT
 public:
  explicit PeopleWiring(AppController& controller);
  ~PeopleWiring() override;

 private:
  AppController& controller_;
};

}  // namespace pellumo::desktop
