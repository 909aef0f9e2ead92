/*
 * Edits a folder's name and filter rules and hands the result back through two getters; storing it
 * is left to the caller. The constructor fills the widgets from the given record and keeps a copy
 * of its rules. The getter for the rules starts from that copy and replaces just what the check
 * boxes show, which is how the per-chat lists survive an edit. OK validates what these same
 * getters return and closes the dialog only when no rule is broken.
 */
#include "desktop/main/folder_edit_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/ui/field_fit.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

QLabel* sectionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("groupInfoSection"));
  return label;
}

}  // namespace

// Only a reference to i18n is kept, and tryAccept translates with it, so it must outlive the
// dialog. The widgets are children of the dialog and are deleted with it.
FolderEditDialog::FolderEditDialog(const ConvFolder& folder, const I18n& i18n, QWidget* parent)
    : QDialog(parent), i18n_(i18n), rules_(folder.rules) {
  // The empty id changes three things: the title, the types ticked at first and the archived box.
  const bool creating = folder.id.isEmpty();
  setWindowTitle(i18n.tr(creating ? QStringLiteral("folder.create") : QStringLiteral("folder.edit")));
  setMinimumWidth(340);

  nameEdit_ = new QLineEdit(folder.name, this);
  nameEdit_->setPlaceholderText(i18n.tr(QStringLiteral("folder.name_placeholder")));
  // The hint tells the longest name: the dialog widens rather than shorten it, measured in the
  // styled font before the dialog takes its size.
  nameEdit_->ensurePolished();
  keepTextWhole(nameEdit_);

  auto* includeLabel = sectionLabel(i18n.tr(QStringLiteral("folder.include")), this);
  singleCheck_ = new QCheckBox(i18n.tr(QStringLiteral("folder.type_single")), this);
  groupCheck_ = new QCheckBox(i18n.tr(QStringLiteral("folder.type_group")), this);
  channelCheck_ = new QCheckBox(i18n.tr(QStringLiteral("folder.type_channel")), this);
  // A new folder starts with private chats and groups, also when it is created with a chat.
  const QStringList types =
      creating ? QStringList{QStringLiteral("single"), QStringLiteral("group")} : folder.rules.include_types;
  // Only these three types have a box. Any other value in the record is not shown, and folder()
  // does not return it.
  singleCheck_->setChecked(types.contains(QStringLiteral("single")));
  groupCheck_->setChecked(types.contains(QStringLiteral("group")));
  channelCheck_->setChecked(types.contains(QStringLiteral("channel")));

  auto* excludeLabel = sectionLabel(i18n.tr(QStringLiteral("folder.exclude")), this);
  mutedCheck_ = new QCheckBox(i18n.tr(QStringLiteral("folder.exclude_muted")), this);
  readCheck_ = new QCheckBox(i18n.tr(QStringLiteral("folder.exclude_read")), this);
  archivedCheck_ = new QCheckBox(i18n.tr(QStringLiteral("folder.exclude_archived")), this);
  mutedCheck_->setChecked(folder.rules.exclude_muted);
  readCheck_->setChecked(folder.rules.exclude_read);
  // Ticked for a new folder even though FolderRules defaults this flag to false.
  archivedCheck_->setChecked(creating || folder.rules.exclude_archived);

  // The figure counts the chats included by id, not those a type brings in. It is set once, as the
  // dialog offers no way to change that list.
  auto* hint = new QLabel(i18n.trCount(QStringLiteral("folder.chats_hint"), folder.rules.include_conv_ids.size(),
                                  {{QStringLiteral("count"), QString::number(folder.rules.include_conv_ids.size())}}),
                          this);
  hint->setObjectName(QStringLiteral("contactSub"));
  hint->setWordWrap(true);

  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("errorText"));
  errorLabel_->setWordWrap(true);
  // A hidden widget takes no room in the layout, so the dialog has no gap until there is an error.
  errorLabel_->hide();

  auto* cancel = new QPushButton(i18n.tr(QStringLiteral("common.cancel")), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* ok = new QPushButton(i18n.tr(QStringLiteral("common.ok")), this);
  ok->setObjectName(QStringLiteral("primaryButton"));
  // Enter in the name field then presses OK.
  ok->setDefault(true);
  // Goes through tryAccept rather than straight to accept(), or invalid input would close the
  // dialog.
  connect(ok, &QPushButton::clicked, this, [this] { (void)tryAccept(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addWidget(nameEdit_);
  layout->addWidget(includeLabel);
  layout->addWidget(singleCheck_);
  layout->addWidget(groupCheck_);
  layout->addWidget(channelCheck_);
  layout->addWidget(excludeLabel);
  layout->addWidget(mutedCheck_);
  layout->addWidget(readCheck_);
  layout->addWidget(archivedCheck_);
  layout->addWidget(hint);
  layout->addWidget(errorLabel_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
}

FolderEditDialog::~FolderEditDialog() = default;

QString FolderEditDialog::folderName() const { return nameEdit_->text().trimmed(); }

// Types are rebuilt from the boxes in a fixed order, whatever order the record had: "group",
// "single" comes back as "single", "group". FolderRules compares its lists in order, so such a
// result is unequal to the original.
FolderRules FolderEditDialog::folder() const {
  FolderRules rules = rules_;
  rules.include_types.clear();
  if (singleCheck_->isChecked()) rules.include_types.append(QStringLiteral("single"));
  if (groupCheck_->isChecked()) rules.include_types.append(QStringLiteral("group"));
  if (channelCheck_->isChecked()) rules.include_types.append(QStringLiteral("channel"));
  rules.exclude_muted = mutedCheck_->isChecked();
  rules.exclude_read = readCheck_->isChecked();
  rules.exclude_archived = archivedCheck_->isChecked();
  return rules;
}

// Shows only the first broken rule. The message stays while the user edits, until the next OK
// replaces it or closes the dialog.
bool FolderEditDialog::tryAccept() {
  const QString key = validateFolder(folderName(), folder());
  if (!key.isEmpty()) {
    errorLabel_->setText(i18n_.tr(key));
    errorLabel_->show();
    return false;
  }
  accept();
  return true;
}

}  // namespace pellumo::desktop
