// Shared pieces of the conversation-list and search tests: themes, translations, rows, mouse input.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/main/conversation_item.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::testing {

inline const I18n& tables(const char* language) { return test::translationTables(language); }

// Applies the light or dark theme (palette and style sheet) for the rest of the test.
using test::ThemeScope;

inline ConversationItem row(const QString& id, const QString& title, const QString& preview = QStringLiteral("hello"),
                            const QString& time = QStringLiteral("12:30")) {
  ConversationItem item;
  item.id = id;
  item.title = title;
  item.preview = preview;
  item.time_text = time;
  return item;
}

// Mouse input straight to a widget with the timestamp the test chooses.
inline void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint pos, quint64 timestamp) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, held, Qt::NoModifier);
  event.setTimestamp(timestamp);
  QApplication::sendEvent(target, &event);
}

inline void click(QWidget* target, QPoint pos, quint64 timestamp, Qt::MouseButton button = Qt::LeftButton) {
  sendMouse(target, QEvent::MouseButtonPress, button, pos, timestamp);
  sendMouse(target, QEvent::MouseButtonRelease, button, pos, timestamp + 20);
}

}  // namespace pellumo::desktop::testing
