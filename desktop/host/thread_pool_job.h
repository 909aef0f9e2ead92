// Work handed to the global thread pool: the default runner of the classes that decode large
// answers away from the GUI thread (tests put a runner of their own in its place).
#pragma once

#include <QThreadPool>

#include <functional>

namespace pellumo::desktop {

inline void runInThreadPool(std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); }

}  // namespace pellumo::desktop
