/*
 * Checks how a stored message row becomes the media view that is shown: descriptive fields come
 * from the serialized body, and the local path comes either from a file URL in that body or from
 * the path the store holds for the file id. The sender decides how far a file URL is honoured,
 * since a peer may only point inside the files folder. Tests build rows with mediaRow and pass
 * them with a real store, the folder and the user's own id. The batch call is held to the results
 * of the single call.
 */
#include "core/engine/media_view.h"

#include <gtest/gtest.h>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "tests/core/engine/http_client_fake.h"

namespace pellumo {
namespace {

const std::string kSelf = "100";
// Ends in a slash, while some tests pass a folder without one; both must join with exactly one
// slash.
const std::string kFiles = "/data/u100/files/";

// Only sender, URL and file id vary, because these decide the local path. The rest is fixed so
// that CopiesTheMediaFields can compare it literally.
StoredMessage mediaRow(const std::string& sender, const std::string& url, const std::string& fileId = "") {
    v1::Message m;
    m.set_type(v1::MSG_IMAGE);
    auto* media = m.mutable_media();
    media->set_file_id(fileId);
    media->set_url(url);
    media->set_thumb_url("https://cdn/t.jpg");
    media->set_name("a.jpg");
    media->set_mime("image/jpeg");
    media->set_size(1234);
    media->set_width(640);
    media->set_height(480);
    media->set_duration_ms(0);
    media->set_sha256("ignored");
    StoredMessage row;
    row.convId = "s_100_200";
    row.senderId = sender;
    row.type = v1::MSG_IMAGE;
    m.SerializeToString(&row.body);
    return row;
}

class MediaViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto dir = testing::scratchDir();
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a store
        // that did not open.
        ASSERT_TRUE(store_.open((dir / "pellumo.db").string())) << store_.lastError();
    }
    MessageStore store_;
};

TEST_F(MediaViewTest, NonMediaBodiesGiveNoView) {
    v1::Message text;
    text.set_type(v1::MSG_TEXT);
    text.mutable_text()->set_text("hi");
    StoredMessage row;
    text.SerializeToString(&row.body);
    EXPECT_FALSE(mediaViewOf(row, store_, kFiles, kSelf).has_value());
    // A body that cannot be parsed also gives an empty optional, not a view with blank fields.
    row.body = "\xFF\xFF\xFF";
    EXPECT_FALSE(mediaViewOf(row, store_, kFiles, kSelf).has_value());
}

TEST_F(MediaViewTest, CopiesTheMediaFields) {
    const auto view = mediaViewOf(mediaRow("200", "https://cdn/a.jpg", "F1"), store_, kFiles, kSelf);
    ASSERT_TRUE(view.has_value());
    // The view carries the enum's number, so this also ties MSG_IMAGE to 2.
    EXPECT_EQ(view->type, 2);
    EXPECT_EQ(view->fileId, "F1");
    EXPECT_EQ(view->url, "https://cdn/a.jpg");
    EXPECT_EQ(view->thumbUrl, "https://cdn/t.jpg");
    EXPECT_EQ(view->name, "a.jpg");
    EXPECT_EQ(view->mime, "image/jpeg");
    EXPECT_EQ(view->size, 1234u);
    EXPECT_EQ(view->width, 640u);
    EXPECT_EQ(view->height, 480u);
    EXPECT_EQ(view->durationMs, 0u);
    // Nothing was stored for F1 and the URL is a web address, so there is no local path to offer.
    EXPECT_EQ(view->localPath, "");
}

TEST_F(MediaViewTest, NameLosesBidirectionalAndZeroWidthControlsWhileTheBodyKeepsThem) {
    StoredMessage row = mediaRow("200", "https://cdn/a.jpg", "F1");
    v1::Message body;
    ASSERT_TRUE(body.ParseFromString(row.body));
    // The first character forces right-to-left display, so the name would show as "exe.jpg"
    // although it ends in ".exe"; the second is invisible. Without both, the real ending is plain
    // to see.
    body.mutable_media()->set_name("\u202Egpj\u200B.exe");
    body.SerializeToString(&row.body);
    const auto view = mediaViewOf(row, store_, kFiles, kSelf);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->name, "gpj.exe");
    ASSERT_TRUE(body.ParseFromString(row.body));
    EXPECT_EQ(body.media().name(), "\u202Egpj\u200B.exe");
}

TEST_F(MediaViewTest, OwnFileUrlResolvesAgainstTheFilesFolder) {
    const auto view = mediaViewOf(mediaRow(kSelf, "file://files/a.jpg"), store_, "D:/data/u1/", kSelf);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->url, "");
    EXPECT_EQ(view->localPath, "D:/data/u1/files/a.jpg");
}

TEST_F(MediaViewTest, OwnFileUrlOutsideTheFolderIsKept) {
    // The user's own message may name a file anywhere on the machine, such as one picked for
    // sending; the next test shows the stricter rule for peers.
    const auto view = mediaViewOf(mediaRow(kSelf, "file://C:/Users/x/b.png"), store_, kFiles, kSelf);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->localPath, "C:/Users/x/b.png");
}

TEST_F(MediaViewTest, PeerFileUrlIsHonouredOnlyInsideTheFilesFolder) {
    struct Case {
        const char* url;
        const char* localPath;
    };
    // A refused path leaves localPath empty. The fifth case begins with the folder's own name and
    // then climbs out, so comparing the prefix alone would let it through. The last two, one
    // relative and one absolute, stay inside and are accepted.
    const Case cases[] = {
        {"file:///etc/passwd", ""},
        {"file://C:/Windows/System32/cmd.exe", ""},
        {"file://../pellumo.db", ""},
        {"file://img/../../../secret", ""},
        {"file:///data/u100/files/../pellumo.db", ""},
        {"file://img/a.jpg", "/data/u100/files/img/a.jpg"},
        {"file:///data/u100/files/b.jpg", "/data/u100/files/b.jpg"},
    };
    for (const Case& c : cases) {
        const auto view = mediaViewOf(mediaRow("200", c.url), store_, kFiles, kSelf);
        ASSERT_TRUE(view.has_value()) << c.url;
        // Emptied for refused paths as well, so a peer's file URL does not reach the caller
        // through the other field.
        EXPECT_EQ(view->url, "") << c.url;
        EXPECT_EQ(view->localPath, c.localPath) << c.url;
    }
    // Without a known self id nobody's message counts as own.
    const auto view = mediaViewOf(mediaRow("", "file:///etc/passwd"), store_, kFiles, "");
    // Sender and self id are both empty here, so a bare equality test would take the message for
    // the user's own and accept the path.
    EXPECT_EQ(view->localPath, "");
}

TEST_F(MediaViewTest, RefusedPeerPathFallsBackToTheStoredLocalFile) {
    // Stored paths may be relative to the files folder and are joined to it when the view is made.
    ASSERT_TRUE(store_.setLocalFile("F2", "dl/F2_a.jpg"));
    const auto view = mediaViewOf(mediaRow("200", "file:///etc/passwd", "F2"), store_, kFiles, kSelf);
    EXPECT_EQ(view->localPath, "/data/u100/files/dl/F2_a.jpg");
}

TEST_F(MediaViewTest, WebUrlUsesTheStoredLocalFileOfItsId) {
    ASSERT_TRUE(store_.setLocalFile("F3", "x/v.mp4"));
    const auto known = mediaViewOf(mediaRow("200", "https://cdn/v.mp4", "F3"), store_, "D:/data/u1", kSelf);
    EXPECT_EQ(known->url, "https://cdn/v.mp4");
    EXPECT_EQ(known->localPath, "D:/data/u1/x/v.mp4");
    // The store has no entry for F4, so only the web URL remains to fetch the file from.
    const auto unknown = mediaViewOf(mediaRow("200", "https://cdn/w.mp4", "F4"), store_, "D:/data/u1", kSelf);
    EXPECT_EQ(unknown->localPath, "");
}

// The single call serves as the reference for every row. The literal paths at the end catch a
// mistake that both calls might share.
TEST_F(MediaViewTest, BatchGivesWhatOneByOneGives) {
    ASSERT_TRUE(store_.setLocalFile("F2", "dl/F2_a.jpg"));
    ASSERT_TRUE(store_.setLocalFile("F3", "C:/abs/v.mp4"));
    StoredMessage text;
    {
        v1::Message m;
        m.set_type(v1::MSG_TEXT);
        m.mutable_text()->set_text("hi");
        m.SerializeToString(&text.body);
    }
    StoredMessage broken;
    broken.body = "\xFF\xFF\xFF";
    // The order matters: the checks at the end address rows by index, and the ten rows here put
    // row G0 at index 10.
    std::vector<StoredMessage> rows{
        mediaRow("200", "https://cdn/a.jpg", "F1"),      // nothing stored
        mediaRow("200", "https://cdn/b.jpg", "F2"),      // a stored copy
        mediaRow("200", "https://cdn/c.jpg", "F3"),      // a stored absolute path
        mediaRow("200", "file:///etc/passwd", "F2"),     // refused body path, stored copy instead
        mediaRow(kSelf, "file://files/own.jpg", "F2"),   // own body path wins over the store
        mediaRow("200", "file://img/a.jpg", "F9"),       // a peer path inside the folder
        mediaRow("200", "https://cdn/d.jpg", ""),        // no id
        text,
        broken,
        mediaRow("200", "https://cdn/e.jpg", "F2"),      // the same id twice
    };
    // More ids than one query reads, with every third one stored.
    for (int i = 0; i < 70; ++i) {
        const std::string id = "G" + std::to_string(i);
        // Stores 24 of the 70 ids, from G0 to G69, so both hits and misses are spread over the
        // whole range.
        if (i % 3 == 0) {
            ASSERT_TRUE(store_.setLocalFile(id, "g/" + id));
        }
        rows.push_back(mediaRow("200", "https://cdn/g.jpg", id));
    }
    const auto views = mediaViewsOf(rows, store_, kFiles, kSelf);
    ASSERT_EQ(views.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto one = mediaViewOf(rows[i], store_, kFiles, kSelf);
        // An ASSERT, because the lines below dereference both views. The text and broken rows have
        // none on either side and are skipped.
        ASSERT_EQ(views[i].has_value(), one.has_value()) << i;
        if (!one) continue;
        EXPECT_EQ(views[i]->fileId, one->fileId) << i;
        EXPECT_EQ(views[i]->url, one->url) << i;
        EXPECT_EQ(views[i]->name, one->name) << i;
        EXPECT_EQ(views[i]->size, one->size) << i;
        EXPECT_EQ(views[i]->localPath, one->localPath) << i;
    }
    EXPECT_EQ(views[1]->localPath, "/data/u100/files/dl/F2_a.jpg");
    EXPECT_EQ(views[3]->localPath, "/data/u100/files/dl/F2_a.jpg");
    // "files" appears twice because the body's path "files/own.jpg" is itself relative to a folder
    // of that name. The copy stored for F2 is not used.
    EXPECT_EQ(views[4]->localPath, "/data/u100/files/files/own.jpg");
    // 69 is divisible by 3, so G69 has a stored path; 68 is not, so G68 on the next line must stay
    // empty and not pick up a neighbour's path.
    EXPECT_EQ(views[10 + 69]->localPath, "/data/u100/files/g/G69");
    EXPECT_EQ(views[10 + 68]->localPath, "");
    // No rows give no views.
    EXPECT_TRUE(mediaViewsOf({}, store_, kFiles, kSelf).empty());
}

}  // namespace
}  // namespace pellumo
