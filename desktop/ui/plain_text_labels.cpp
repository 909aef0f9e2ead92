#include "desktop/ui/plain_text_labels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include "desktop/host/text_bounds.h"

namespace pellumo::desktop {

namespace {

QPointer<PlainTextLabels>& installedFilter()
{
    static QPointer<PlainTextLabels> filter;
    return filter;
}

}  // namespace

PlainTextLabels::PlainTextLabels(QObject* parent) : QObject(parent) {}

void PlainTextLabels::install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (installedFilter() || !app)
        return;
    auto* filter = new PlainTextLabels(app);
    installedFilter() = filter;
    app->installEventFilter(filter);
}

bool PlainTextLabels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        // Tool tips stay automatic: every tip built from user text goes through plainToRichText,
        // which a plain-text tip label would show as literal markup.
        if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText &&
                                                           !label->inherits("QTipLabel") &&
                                                           label->objectName() != QLatin1String("qtooltip_label"))
            label->setTextFormat(Qt::PlainText);
    }
    return QObject::eventFilter(watched, event);
}

QString plainToRichText(const QString& text)
{
    // A tip is laid out whole when it shows: of a text from outside, a bounded prefix.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + previewParagraphs(text).toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace pellumo::desktop
