// The widget-free side of abuse reports: the server's rules, local validation, the submission
// and the text keys of its outcomes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include "desktop/chat/dialogs/report_rules.h"

class QObject;

namespace pellumo::desktop {

class ApiClient;

// The dialog offers each reason as a row of its own: more than this are never read.
inline constexpr qsizetype kMostReportReasons = 50;

// GET /v1/reports/reasons. (0, rules), (-1, defaults) without a reply, (code, defaults) otherwise;
// dropped when `context` is gone or null.
void fetchReportRules(ApiClient& api, QObject* context, std::function<void(int code, const ReportRules& rules)> done);
[[nodiscard]] ReportRules parseReportRules(const QByteArray& data);

// POST /v1/reports. (0, duplicate) when accepted, (-1, false) without a reply, (code, false) for a
// refusal, (1003, false) for an accepted reply of the wrong shape.
void submitReport(ApiClient& api, const ReportTarget& target, const QString& reason, const QString& description,
                  const QStringList& evidenceFileIds, QObject* context,
                  std::function<void(int code, bool duplicate)> done);
[[nodiscard]] QByteArray buildReportBody(const ReportTarget& target, const QString& reason,
                                         const QString& description, const QStringList& evidenceFileIds);

// The text key of the first problem, or empty when the report may be sent.
[[nodiscard]] QString validateReport(const ReportRules& rules, const QString& reason, const QString& description,
                                     int imageCount);
// The text key of a submit result, or empty when the caller picks the text.
[[nodiscard]] QString reportResultKey(int code, bool duplicate);


}  // namespace pellumo::desktop
