/*
 * Pins the platform name and build number, and checks that the number shows in the version label
 * and comes back unchanged from text.
 */
#include "desktop/remote/build_identity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

TEST(BuildIdentity, NamesWindowsAndTheBuildDate)
{
    EXPECT_EQ(platformName(), "windows");
    EXPECT_EQ(appBuildNumber(), Q_INT64_C(202612071125));
}

TEST(BuildIdentity, VersionLabelAddsOnlyPositiveBuilds)
{
    EXPECT_EQ(formatVersionLabel("0.1.16", 0), "0.1.16");
    EXPECT_EQ(formatVersionLabel("0.1.16", -5), "0.1.16");
    EXPECT_EQ(formatVersionLabel("0.1.16", 1), "0.1.16 (1)");
    EXPECT_EQ(formatVersionLabel("0.1.16", appBuildNumber()), "0.1.16 (202612071125)");
}

// The number is above 4294967295, so any step that held it in 32 bits would change it. Both trips
// read it back as a 64-bit integer and compare it with the source.
TEST(BuildIdentity, BuildSurvivesQueryAndJsonRoundTrips)
{
    QUrlQuery query;
    query.addQueryItem("build", QString::number(appBuildNumber()));
    EXPECT_EQ(QUrlQuery(query.toString(QUrl::FullyEncoded)).queryItemValue("build").toLongLong(), appBuildNumber());
    const QByteArray json = QJsonDocument(QJsonObject{{"build", appBuildNumber()}}).toJson();
    EXPECT_EQ(QJsonDocument::fromJson(json).object().value("build").toInteger(), appBuildNumber());
}

}  // namespace
}  // namespace pellumo::desktop
