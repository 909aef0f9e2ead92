// What the user can do with one card: open it, and through its menu forward, copy, convert, send,
// tag and delete. Questions run as heap boxes without nested loops, so a page deleted meanwhile
// does nothing afterwards.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonArray>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/message_preview.h"
#include "desktop/host/text_bounds.h"
#include "desktop/notes/note_operations.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// Code -1 is the one value given the network message; each other code goes to errorText for its
// wording. Callers drop code 0 before they get here, so this runs for failures only.
QString failureText(const I18n& i18n, int code) {
  return code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code);
}

// Builds the text of a merged message as its title followed by one paragraph per item, with a
// blank line between them. An item from sender 7, listed as "Ann" in sender_names, with the text
// "hi" becomes Ann, the translated colon, then hi. A sender without a listed name leaves the text
// alone, with no colon.
QString mergedText(const FavoriteItem& item, const I18n& i18n) {
  const QJsonObject merged = item.message.value(QStringLiteral("merged")).toObject();
  const QJsonObject names = merged.value(QStringLiteral("sender_names")).toObject();
  QStringList lines{merged.value(QStringLiteral("title")).toString()};
  for (const QJsonValue& value : merged.value(QStringLiteral("items")).toArray()) {
    const QJsonObject message = value.toObject();
    // JSON object keys are strings, so the id has to be turned into text before it can be looked
    // up in sender_names.
    const QString sender = favoriteIdText(message.value(QStringLiteral("sender_id")));
    const QString name = names.value(sender).toString();
    QString text = message.value(QStringLiteral("text")).toObject().value(QStringLiteral("text")).toString();
    // An item without a text of its own, such as a picture, still gets its paragraph through the
    // short preview.
    if (text.isEmpty()) text = messagePreviewText(message, i18n, 80);
    lines << (name.isEmpty() ? text : name + i18n.tr(QStringLiteral("common.colon")) + text);
  }
  return lines.join(QStringLiteral("\n\n"));
}

// A single & in a menu label marks a shortcut letter and is not drawn; doubled, it shows as
// itself, so "R&D" goes in as "R&&D" and reads "R&D".
QString menuText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

}  // namespace

// A note is opened by its local id, a favourite with a media file id by that file, and the rest
// fall through to the text view. An index outside the list does nothing.
void FavoritesPage::openAt(int row) {
  if (row < 0 || row >= rows_.size()) return;
  const FavoriteRow current = rows_.at(row);
  if (current.isNote) {
    emit noteOpenRequested(current.note.id);
    return;
  }
  if (const QString fileId = favoriteMediaFileId(current.favorite); !fileId.isEmpty()) {
    emit mediaOpenRequested(
        fileId, current.favorite.message.value(QStringLiteral("media")).toObject().value(QStringLiteral("name")).toString());
    return;
  }
  showTextView(current.favorite);
}

// Shows the whole text of a favourite in a read-only window. When neither the merged text nor the
// search text yields anything, the short preview stands in, so the window has something to show
// for such types.
void FavoritesPage::showTextView(const FavoriteItem& item) {
  QString text = favoriteMessageType(item) == QLatin1String("MSG_MERGED") ? mergedText(item, i18n_)
                                                                          : favoriteSearchText(item);
  if (text.isEmpty()) text = messagePreviewText(item.message, i18n_, 80);
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("favoriteTextView"));
  dialog->setWindowTitle(i18n_.tr(QStringLiteral("me.favorites")));
  dialog->resize(480, 360);
  auto* view = new QPlainTextEdit(dialog);
  view->setReadOnly(true);
  view->setPlainText(text);
  auto* forward = new QPushButton(i18n_.tr(QStringLiteral("chat.forward")), dialog);
  forward->setObjectName(QStringLiteral("favoriteForwardButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(forward);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(view, 1);
  layout->addLayout(buttons);
  QPointer<FavoritesPage> page(this);
  // close() on a delete-on-close dialog only schedules the deletion, so the captured item is still
  // valid for the emit that follows. The dialog is the connection's context, which ends the
  // connection with it.
  connect(forward, &QPushButton::clicked, dialog, [page, dialog, item] {
    dialog->close();
    if (page) emit page->forwardRequested(item);
  });
  // textView_ is a QPointer, so it turns null by itself once the closed dialog is deleted.
  textView_ = dialog;
  // Modality has to be set before show(); a change on a visible window has no effect until it is
  // hidden and shown again.
  dialog->setWindowModality(Qt::WindowModal);
  dialog->show();
}

// The labels are the translated texts themselves, and triggerAction compares against the same
// translations. An action added here therefore needs a branch there with the same key. Copy is
// offered only when there is text to copy, and conversion only when favoriteCanBecomeNote agrees.
QStringList FavoritesPage::menuActionsAt(int row) const {
  if (row < 0 || row >= rows_.size()) return {};
  const FavoriteRow current = rows_.at(row);
  auto tr = [this](const char* key) { return i18n_.tr(QString::fromLatin1(key)); };
  if (current.isNote) return {tr("notes.share_send"), tr("notes.edit_tags"), tr("fav.remove")};
  QStringList labels{tr("chat.forward")};
  if (!favoriteSearchText(current.favorite).isEmpty()) labels << tr("fav.copy");
  if (favoriteCanBecomeNote(current.favorite)) labels << tr("fav.to_note");
  labels << tr("notes.edit_tags") << tr("fav.remove");
  return labels;
}

void FavoritesPage::showMenuAt(int row, const QPoint& globalPos) {
  const QStringList labels = menuActionsAt(row);
  // The list is empty only for an index out of range, so no empty menu pops up.
  if (labels.isEmpty()) return;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<FavoritesPage> page(this);
  for (const QString& label : labels) {
    // Only the menu gets the escaped text. The handler keeps the plain label, because
    // triggerAction would not recognise one with doubled ampersands.
    QAction* action = menu->addAction(menuText(label));
    connect(action, &QAction::triggered, this, [page, row, label] {
      // The action runs after the menu closed, outside its event processing.
      QMetaObject::invokeMethod(
          page.data(), [page, row, label] { if (page) page->triggerAction(row, label); }, Qt::QueuedConnection);
    });
  }
  menu->popup(globalPos);
}

void FavoritesPage::triggerAction(int row, const QString& label) {
  // The call arrives through the event queue, and the list may have become shorter since the menu
  // opened.
  if (row < 0 || row >= rows_.size()) return;
  const FavoriteRow current = rows_.at(row);
  // Matches by translated text, so two keys with the same translation in some language would both
  // lead to the branch tested first.
  auto is = [this, &label](const char* key) { return label == i18n_.tr(QString::fromLatin1(key)); };
  if (is("notes.share_send") && current.isNote) {
    emit noteSendRequested(current.note.id);
  } else if (is("notes.edit_tags")) {
    editTagsAt(row);
  } else if (is("fav.remove")) {
    removeAt(row);
  } else if (is("fav.copy")) {
    copyAt(row);
  } else if (is("chat.forward")) {
    forwardAt(row);
  } else if (is("fav.to_note") && !current.isNote) {
    emit toNoteRequested(current.favorite.id);
  }
}

// Works for notes as well, with the body as the text, although menuActionsAt does not offer
// copying for them.
void FavoritesPage::copyAt(int row) {
  if (row < 0 || row >= rows_.size()) return;
  const FavoriteRow current = rows_.at(row);
  QApplication::clipboard()->setText(current.isNote ? current.note.body : favoriteSearchText(current.favorite));
  setStatusText(i18n_.tr(QStringLiteral("fav.copied")));
}

void FavoritesPage::forwardAt(int row) {
  // Notes are turned away here because they leave the page through noteSendRequested. isNote
  // answers by index, before the row itself is made.
  if (row < 0 || row >= rows_.size() || rows_.isNote(row)) return;
  emit forwardRequested(rows_.at(row).favorite);
}

void FavoritesPage::editTagsAt(int row) {
  if (row < 0 || row >= rows_.size()) return;
  // The callbacks below capture this copy and not the index: the list can be rebuilt while the
  // question is open, and the index could then mean another card.
  const FavoriteRow current = rows_.at(row);
  if (current.isNote && !noteStore_) return;
  const QStringList tags = current.isNote ? current.note.tags : current.favorite.tags;
  askTags(tags.join(QStringLiteral(", ")), [this, current](const QString& answer) {
    if (!current.isNote) {
      // Accepts the ASCII comma, the full-width comma and the Arabic comma. The pieces are passed
      // on as split, so "a, b" gives "a" and " b" with its space.
      static const QRegularExpression separators(QStringLiteral("[,\uFF0C\u060C]"));
      if (!favorites_) return;
      QPointer<FavoritesPage> page(this);
      // The reply may come after the page is gone, hence the QPointer. Success changes nothing
      // here; code 1001 gets its own message about the tags.
      favorites_->setTags(current.favorite.id, answer.split(separators), [page](int code) {
        if (!page || code == 0) return;
        page->setStatusText(code == 1001 ? page->i18n_.tr(QStringLiteral("fav.tags_invalid"))
                                         : failureText(page->i18n_, code));
      });
      return;
    }
    // Checked a second time because setNoteStore may have changed the store while the dialog was
    // open.
    if (!noteStore_) return;
    // Starts from the note as it was read and replaces only the tags, so title and body are
    // written back unchanged.
    NoteContent content = current.note;
    content.tags = parseNoteTags(answer);
    // The key carries the version the row was read with. Any result but kNoteSaved is shown as a
    // conflict, and then neither the signal nor the rebuild happens.
    if (saveNote(*noteStore_, content, NoteKey{current.note.id, current.note.version}) != kNoteSaved) {
      setStatusText(i18n_.tr(QStringLiteral("note.conflict")));
      return;
    }
    emit notesWritten();
    rebuild();
  });
}

// Both kinds ask first and act only on Yes. A favourite is removed through a request whose failure
// shows in the status line, while a note is deleted from the store at once and the page is
// rebuilt.
void FavoritesPage::removeAt(int row) {
  if (row < 0 || row >= rows_.size()) return;
  const FavoriteRow current = rows_.at(row);
  if (!current.isNote) {
    confirm(i18n_.tr(QStringLiteral("fav.remove_confirm")), [this, current] {
      if (!favorites_) return;
      QPointer<FavoritesPage> page(this);
      favorites_->remove(current.favorite.id, [page](int code) {
        if (!page || code == 0) return;
        page->setStatusText(failureText(page->i18n_, code));
      });
    });
    return;
  }
  if (!noteStore_) return;
  // The title goes through previewLine before it is placed in the question, to keep a long one
  // from stretching the box.
  confirm(i18n_.tr(QStringLiteral("notes.delete_confirm"), {{QStringLiteral("name"), previewLine(current.note.title)}}),
          [this, current] {
            if (!noteStore_) return;
            // Deletes only the version the user was asked about; otherwise the conflict text
            // appears and the list stays as it is.
            if (deleteNote(*noteStore_, current.note.id, current.note.version) != kNoteSaved) {
              setStatusText(i18n_.tr(QStringLiteral("note.conflict")));
              return;
            }
            emit notesWritten();
            rebuild();
          });
}

void FavoritesPage::confirm(const QString& question, std::function<void()> onYes) {
  if (confirmHook) {
    if (confirmHook(question)) onYes();
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Question, i18n_.tr(QStringLiteral("me.favorites")), question,
                              QMessageBox::Yes | QMessageBox::Cancel, this);
  // Enter pressed without looking cancels, so a deletion needs a deliberate Yes.
  box->setDefaultButton(QMessageBox::Cancel);
  // The question can contain a note's title, and any markup in it must appear as typed.
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The box is the page's child: a page that goes takes the box and this connection with it.
  connect(box, &QMessageBox::finished, this, [box, onYes = std::move(onYes)](int) {
    // finished also arrives after Cancel, Escape or closing the box, so the clicked button
    // decides.
    if (box->standardButton(box->clickedButton()) == QMessageBox::Yes) onYes();
  });
  // open() returns at once; code placed after a call to confirm runs before the user has answered.
  box->open();
}

void FavoritesPage::askTags(const QString& current, std::function<void(const QString&)> onText) {
  if (tagsPromptHook) {
    // An empty optional stands for a cancelled prompt, while an empty string is an answer and is
    // passed on.
    if (const std::optional<QString> answer = tagsPromptHook(current)) onText(*answer);
    return;
  }
  auto* dialog = new QInputDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(i18n_.tr(QStringLiteral("fav.edit_tags")));
  dialog->setLabelText(i18n_.tr(QStringLiteral("fav.tags_hint")));
  dialog->setTextEchoMode(QLineEdit::Normal);
  dialog->setTextValue(current);
  // This signal comes only when the dialog is accepted, so cancelling leaves the tags untouched.
  connect(dialog, &QInputDialog::textValueSelected, this, [onText = std::move(onText)](const QString& text) {
    onText(text);
  });
  dialog->open();
}

}  // namespace pellumo::desktop
