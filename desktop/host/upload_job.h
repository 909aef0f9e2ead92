// One upload as the GUI side asks for it; its result travels back to the GUI thread in queued signals.
#pragma once

#include <QMetaType>
#include <QString>

#include "core/engine/upload_result.h"

namespace pellumo::desktop {

struct UploadJob {
  QString convId;       // carried through to the signals only
  QString clientMsgId;  // the key: one upload per key at a time
  QString path;
  QString name;
  QString mime;
  QString purpose = QStringLiteral("chat");
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::UploadResult)
