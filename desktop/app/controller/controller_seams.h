// What tests and the demonstration replace in the account's features: the dialogs that would wait
// for a person and the media that calls make. The controller keeps them across accounts; each
// wiring reads them when it needs them. An empty member means the real thing.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "desktop/app/controller/favorites_calls.h"
#include "desktop/calls/media/call_media.h"
#include "desktop/calls/media/group_call_media.h"
#include "desktop/notes/note_editor_hooks.h"
#include "desktop/settings/oauth_client.h"

class QUrl;
class QWidget;

namespace pellumo::desktop {

class MemberPickerDialog;

struct ControllerSeams {
  // The media each call makes; unset, the program's defaults.
  CallMediaFactory callMedia;
  GroupCallMediaFactory groupCallMedia;
  // Runs the call member picker modally and returns its result; null runs QDialog::exec.
  std::function<int(MemberPickerDialog&)> runCallPicker;
  // Chooses the recharge form's payment proof instead of the file dialog.
  std::function<QString()> cashProofPicker;
  // Asks for a chat-lock password (trimmed; empty when cancelled); null: a masked input dialog.
  std::function<QString(QWidget* parent, const QString& title, const QString& label)> chatLockPasswordAsker;
  // Opens an allowed address outside the program, false when it could not; null: the system browser.
  std::function<bool(const QUrl& url)> externalUrlOpener;
  // The image file dialog (parent, title, filter) -> path; null opens the system's dialog.
  std::function<QString(QWidget* parent, const QString& title, const QString& filter)> chooseImageFile;
  // Replace the note editor's dialogs when set; tests set them so that nothing waits for a person.
  NoteEditorHooks noteDialogOverrides;
  // Uploads a file for notes and chats (scope "chat"), answering (code, file id): the controller
  // sends it through the account's notes, and without an account it answers -1 at once. Empty, the
  // recharge form offers no payment proof.
  std::function<void(const QString& path, const QString& scope, std::function<void(int code, const QString& fileId)> done)>
      uploadNoteFile;
  // The favourites calls of the chats and the notes; a set call replaces the account's service.
  FavoritesCalls favorites;
  // Not a replacement: the consent client of authorisation requests, made with the first main
  // window and kept for the controller's lifetime.
  std::unique_ptr<OAuthClient> oauthClient;
};

}  // namespace pellumo::desktop
