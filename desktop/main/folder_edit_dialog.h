// Creating or editing one conversation folder: its name, the chat types it takes in whole and the
// chats it leaves out by state. The per-chat lists pass through unchanged.
#pragma once

#include <QDialog>

#include "desktop/main/conv_folder.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace pellumo::desktop {

class I18n;

class FolderEditDialog : public QDialog {
  Q_OBJECT

 public:
  // A record with an empty id opens the dialog for a new folder.
  FolderEditDialog(const ConvFolder& folder, const I18n& i18n, QWidget* parent = nullptr);
  ~FolderEditDialog() override;

  // The name, trimmed.
  [[nodiscard]] QString folderName() const;
  // The rules as edited.
  [[nodiscard]] FolderRules folder() const;
  // OK: accepts when the input is valid, else shows why and stays open.
  bool tryAccept();

 private:
  const I18n& i18n_;
  FolderRules rules_;
  QLineEdit* nameEdit_ = nullptr;
  QCheckBox* singleCheck_ = nullptr;
  QCheckBox* groupCheck_ = nullptr;
  QCheckBox* channelCheck_ = nullptr;
  QCheckBox* mutedCheck_ = nullptr;
  QCheckBox* readCheck_ = nullptr;
  QCheckBox* archivedCheck_ = nullptr;
  QLabel* errorLabel_ = nullptr;
};

}  // namespace pellumo::desktop
