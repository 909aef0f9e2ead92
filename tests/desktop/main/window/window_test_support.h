// Shared pieces of the main-window tests: translations, themes, rows and a window on screen.
#pragma once

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/main/conversation_item.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::testing {

inline const I18n& tables(const char* language) { return test::translationTables(language); }

inline const I18n& english() { return tables("en"); }

// Applies the light or dark theme (palette and style sheet) for the rest of the test.
using test::ThemeScope;

inline ConversationItem row(const QString& id, const QString& title, quint64 unread = 0, bool muted = false) {
  ConversationItem item;
  item.id = id;
  item.title = title;
  item.preview = QStringLiteral("last message");
  item.time_text = QStringLiteral("10:24");
  item.unread = unread;
  item.muted = muted;
  return item;
}

}  // namespace pellumo::desktop::testing
