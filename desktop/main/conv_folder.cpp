/*
 * Turns the JSON of a folder-list reply into ConvFolder values. parseFolders insists on the outer
 * shape only; within an element, readId and readSort put defaults in place of unusable values, so
 * one odd field does not cost the whole list. The result is built aside and handed over at the
 * end.
 */
#include "desktop/main/conv_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/host/json_values.h"

namespace pellumo::desktop {

namespace {

bool isIntegral(const QJsonValue& value) {
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  return std::isfinite(number) && std::trunc(number) == number;
}

// A string as it is; a number written in decimal; anything else "0".
QString readId(const QJsonValue& value) {
  const QString id = jsonIdExact(value);
  return id.isEmpty() && !value.isString() ? QStringLiteral("0") : id;
}

// A fraction, a non-number or a value beyond int counts as 0: 2.5 and 3000000000 both do. The
// range is checked first because casting such a double to int is undefined.
int readSort(const QJsonValue& value) {
  if (!isIntegral(value)) return 0;
  const double number = value.toDouble();
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(number);
}

}  // namespace

bool parseFolders(const QByteArray& data, QList<ConvFolder>* out) {
  const QJsonDocument document = QJsonDocument::fromJson(data);
  if (!document.isObject()) return false;
  const QJsonValue folders = document.object().value(QStringLiteral("folders"));
  if (!folders.isArray()) return false;
  QList<ConvFolder> list;
  for (const QJsonValue& element : folders.toArray()) {
    const QJsonObject o = element.toObject();
    ConvFolder folder;
    folder.id = readId(o.value(QStringLiteral("id")));
    // Only a string id can be empty here, since readId makes a missing one "0".
    if (folder.id.isEmpty()) continue;
    folder.name = o.value(QStringLiteral("name")).toString();
    folder.sort = readSort(o.value(QStringLiteral("sort")));
    folder.rules = FolderRules::fromJson(o.value(QStringLiteral("rules")).toObject());
    list.append(folder);
  }
  // Sorting comes before the cut, so the folders dropped are those placed last.
  std::stable_sort(list.begin(), list.end(), [](const ConvFolder& a, const ConvFolder& b) { return a.sort < b.sort; });
  if (list.size() > kHeldFolders) list.resize(kHeldFolders);
  *out = std::move(list);
  return true;
}

}  // namespace pellumo::desktop
