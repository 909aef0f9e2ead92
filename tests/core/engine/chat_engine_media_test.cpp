#include <cstdint>
#include <optional>

#include "core/engine/upload_purpose.h"
#include "core/engine/upload_result.h"
#include "tests/core/engine/engine_fixture.h"

namespace pellumo::testing {
namespace {

using Log = std::vector<std::string>;

// The draft and the upload result carry different sizes and durations (320x240 and 1500 ms against
// 1280x960 and 3000 ms), so an assertion on a stored body shows which of the two a value came
// from. Keep them distinct when changing either helper.
class ChatEngineMedia : public EngineFixture {
 protected:
  // Replaces the fixture's engine while keeping its store, transport, listener and clock, so rows
  // written by an earlier engine remain visible to the new one. Message ids come from incrementing
  // nextId, which makes the first id after a reset "id1". The returned reference is valid only
  // until engine is replaced again.
  ChatEngine& makeEngineWithMediaDir(const std::string& mediaDir) {
    ChatEngine::Config config{kSelf, "token-1", 4, "dev-1", "model-x", "0.1.16", "en", mediaDir};
    engine = std::make_unique<ChatEngine>(std::move(config), store.get(), &transport, &listener, &clock,
                                          [this] { return "id" + std::to_string(++nextId); });
    return *engine;
  }

  std::string mediaDir() const { return dir + "/files"; }

  // The name and mime type stay a.jpg and image/jpeg whatever path or message type a test uses, so
  // assertions on them do not follow localPath.
  static MediaDraft draft(const std::string& localPath, const std::string& purpose = "chat") {
    MediaDraft d;
    d.localPath = localPath;
    d.name = "a.jpg";
    d.mime = "image/jpeg";
    d.size = 12345;
    d.width = 320;
    d.height = 240;
    d.durationMs = 1500;
    d.purpose = purpose;
    return d;
  }

  // Derives the urls from the file id, so a body filled from the wrong upload shows up in its url
  // as well as in its file id.
  static UploadResult uploaded(const std::string& fileId) {
    UploadResult r;
    r.fileId = fileId;
    r.url = "https://cdn.example/" + fileId;
    r.thumbUrl = "https://cdn.example/" + fileId + "/thumb";
    r.blurHash = "LKO2?U%2Tw=w";
    r.width = 1280;
    r.height = 960;
    r.durationMs = 3000;
    return r;
  }

  // Looks for the client id within one conversation only and returns a copy, which does not follow
  // later changes. Tests call it again after an engine step to see the new state.
  std::optional<StoredMessage> row(const std::string& convId, const std::string& clientMsgId) {
    for (const StoredMessage& r : rows(convId)) {
      if (r.clientMsgId == clientMsgId) return r;
    }
    return std::nullopt;
  }

  // Parses the stored bytes back into a message. A missing row or unparsable body marks the test
  // as failed but does not stop it; the caller then goes on with whatever was parsed, an empty
  // message if the row is missing.
  v1::Message body(const std::string& convId, const std::string& clientMsgId) {
    v1::Message m;
    const auto r = row(convId, clientMsgId);
    EXPECT_TRUE(r.has_value()) << clientMsgId;
    if (r) {
      EXPECT_TRUE(m.ParseFromString(r->body));
    }
    return m;
  }

  // Builds the payload of a successful send answer; the sequence given here is the one the stored
  // row is expected to take over.
  std::string ackPayload(uint64_t seq) {
    v1::SendMsgAck ack;
    ack.set_seq(seq);
    ack.set_send_time_ms(1700000000000LL);
    return ack.SerializeAsString();
  }
};

TEST_F(ChatEngineMedia, ComposeStoresAPendingRowPointingAtTheFileAndSendsNothing) {
  goOnline();
  finishSync();
  // A nonzero offset separates the two clocks: the row's time must be localMs + 40, so a row
  // stamped with the bare local time would fail.
  clock.offsetMs = 40;
  transport.take();
  takeLog();
  const std::string id = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft(mediaDir() + "/img/a.jpg"));
  EXPECT_EQ(id, "id1");
  EXPECT_EQ(takeLog(), (Log{"changed:g_1"}));
  EXPECT_TRUE(transport.frames.empty());

  const auto stored = row("g_1", id);
  ASSERT_TRUE(stored);
  // Sequence 0 marks a message the server has not numbered yet; the acknowledgement supplies the
  // real one.
  EXPECT_EQ(stored->seq, 0u);
  EXPECT_EQ(stored->status, kMessagePending);
  EXPECT_EQ(stored->type, v1::MSG_IMAGE);
  EXPECT_EQ(stored->senderId, "u1");
  EXPECT_EQ(stored->sendTimeMs, localMs + 40);
  EXPECT_EQ(stored->text, "");
  EXPECT_EQ(stored->failCode, 0);

  const v1::Message m = body("g_1", id);
  EXPECT_EQ(m.conv_id(), "g_1");
  EXPECT_EQ(m.conv_type(), v1::CONV_GROUP);
  EXPECT_EQ(m.client_msg_id(), id);
  EXPECT_EQ(m.sender_id(), "u1");
  EXPECT_EQ(m.type(), v1::MSG_IMAGE);
  // The time lives only in the row here. The body that will later be sent keeps 0 in this field.
  EXPECT_EQ(m.send_time_ms(), 0);
  ASSERT_EQ(m.content_case(), v1::Message::kMedia);
  // The folder prefix is cut off, so the stored reference holds only the part below the media
  // folder.
  EXPECT_EQ(m.media().url(), "file://img/a.jpg");
  EXPECT_EQ(m.media().name(), "a.jpg");
  EXPECT_EQ(m.media().mime(), "image/jpeg");
  EXPECT_EQ(m.media().size(), 12345u);
  EXPECT_EQ(m.media().width(), 320u);
  EXPECT_EQ(m.media().height(), 240u);
  EXPECT_EQ(m.media().duration_ms(), 1500u);
  // These fields stay empty until an upload is attached. The missing file id is what tells this
  // message apart from one that is ready to send.
  EXPECT_EQ(m.media().file_id(), "");
  EXPECT_EQ(m.media().thumb_url(), "");
  EXPECT_EQ(m.media().blur_hash(), "");
  EXPECT_EQ(m.media().sha256(), "");
}

TEST_F(ChatEngineMedia, LocalPathIsStoredRelativeToTheMediaFolderAndResolvedBack) {
  struct Case {
    const char* mediaDir;
    const char* localPath;
    const char* url;
    const char* resolved;
  };
  const Case cases[] = {
      {"D:/data/u1/files", "D:/data/u1/files/img/a.jpg", "file://img/a.jpg", "D:/data/u1/files/img/a.jpg"},
      {"D:\\data\\u1\\files\\", "D:\\data\\u1\\files\\\\a.jpg", "file://a.jpg", "D:\\data\\u1\\files/a.jpg"},
      {"D:/data/u1/files", "d:/data/u1/files/a.jpg", "file://d:/data/u1/files/a.jpg", "d:/data/u1/files/a.jpg"},
      {"D:/data/u1/files", "D:/data/u1/filesX/a.jpg", "file://D:/data/u1/filesX/a.jpg", "D:/data/u1/filesX/a.jpg"},
      {"D:/data/u1/files", "C:/Users/x/b.png", "file://C:/Users/x/b.png", "C:/Users/x/b.png"},
      {"D:/data/u1/files", "voice/v1.m4a", "file://voice/v1.m4a", "D:/data/u1/files/voice/v1.m4a"},
      {"", "/home/x/c.png", "file:///home/x/c.png", "/home/x/c.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localPath);
    makeEngineWithMediaDir(c.mediaDir);
    // Restarting the numbering gives each case the id "id1". That is accepted because each case
    // also uses its own conversation.
    nextId = 0;
    // The loop variable is a reference into the array, so the pointer difference is the case's
    // index: s_0, s_1 and so on. Iterating by value would break this.
    const std::string convId = std::string("s_") + std::to_string(&c - cases);
    const std::string id = engine->composeMedia(convId, 1, v1::MSG_FILE, draft(c.localPath));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(body(convId, id).media().url(), c.url);
    bool found = false;
    // The store is shared by all cases, so the list also holds uploads composed by earlier ones,
    // now resolved against the current folder. Only the entry of this case's conversation can be
    // compared.
    for (const PendingUpload& upload : engine->pendingUploads()) {
      if (upload.convId != convId) continue;
      found = true;
      EXPECT_EQ(upload.localPath, c.resolved);
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(ChatEngineMedia, OnlyMediaTypesWithALocalPathAreComposed) {
  makeEngine();
  struct Case {
    int32_t type;
    const char* path;
    bool stored;
  };
  // Refused are the types that carry no uploadable file, the value 0, and media types with an
  // empty path. The path /x/a.jpg given to the text and card types shows that a usable path does
  // not make up for the wrong type.
  const Case cases[] = {
      {v1::MSG_TEXT, "/x/a.jpg", false},  {v1::MSG_CARD, "/x/a.jpg", false}, {0, "/x/a.jpg", false},
      {v1::MSG_LOCATION, "/x/a", false},  {v1::MSG_IMAGE, "", false},        {v1::MSG_FILE, "", false},
      {v1::MSG_IMAGE, "/x/a.jpg", true},  {v1::MSG_GIF, "/x/a.gif", true},   {v1::MSG_VIDEO, "/x/a.mp4", true},
      {v1::MSG_VOICE, "/x/a.m4a", true},  {v1::MSG_FILE, "/x/a.pdf", true},
  };
  for (const Case& c : cases) {
    takeLog();
    const std::string convId = "g_" + std::to_string(&c - cases);
    const std::string id = engine->composeMedia(convId, 2, c.type, draft(c.path));
    EXPECT_EQ(!id.empty(), c.stored) << c.type << " " << c.path;
    EXPECT_EQ(rows(convId).size(), c.stored ? 1u : 0u) << c.type;
    // A refused draft must leave no trace: no id, no row and no change announced. An accepted one
    // announces its conversation exactly once.
    EXPECT_EQ(takeLog(), c.stored ? Log{"changed:" + convId} : Log{}) << c.type;
    if (c.stored) {
      EXPECT_EQ(row(convId, id)->type, c.type);
    }
  }
}

TEST_F(ChatEngineMedia, StoreRefusalLeavesNoPurposeAndNoAnnouncement) {
  makeEngine();
  ASSERT_EQ(engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/a.jpg")), "id1");
  nextId = 0;  // the same id again: the store refuses the row
  takeLog();
  EXPECT_EQ(engine->composeMedia("g_1", 2, v1::MSG_GIF, draft("/x/s.gif", "sticker")), "");
  EXPECT_TRUE(takeLog().empty());
  // The key is built from the conversation and message id, which the refused draft shares with the
  // first message. Had "sticker" been left behind, it would now be attributed to the image stored
  // as id1.
  EXPECT_EQ(store->meta(uploadPurposeKey("g_1", "id1")), "");
  EXPECT_EQ(rows("g_1").size(), 1u);
}

TEST_F(ChatEngineMedia, PurposeOtherThanChatIsRememberedUntilTheUploadIsAttached) {
  // The literal pins the key's format. The key is used to write to the store, so with a changed
  // format, purposes saved under the old one would no longer be found.
  EXPECT_EQ(uploadPurposeKey("g_1", "id9"), "upload_purpose:g_1:id9");
  makeEngine();
  const std::string sticker = engine->composeMedia("g_1", 2, v1::MSG_GIF, draft("/x/s.gif", "sticker"));
  const std::string chat = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/a.jpg", "chat"));
  const std::string none = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/b.jpg", ""));
  EXPECT_EQ(store->meta(uploadPurposeKey("g_1", sticker)), "sticker");
  // "chat" is the default and is not written. An absent entry reads back as "chat" in the upload
  // list, so a draft with an empty purpose ends up as a chat upload too.
  EXPECT_EQ(store->meta(uploadPurposeKey("g_1", chat)), "");
  EXPECT_EQ(store->meta(uploadPurposeKey("g_1", none)), "");

  const std::vector<PendingUpload> uploads = engine->pendingUploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].clientMsgId, sticker);
  EXPECT_EQ(uploads[0].purpose, "sticker");
  EXPECT_EQ(uploads[0].type, v1::MSG_GIF);
  EXPECT_EQ(uploads[0].name, "a.jpg");
  EXPECT_EQ(uploads[0].mime, "image/jpeg");
  EXPECT_EQ(uploads[0].convId, "g_1");
  EXPECT_EQ(uploads[1].clientMsgId, chat);
  EXPECT_EQ(uploads[1].purpose, "chat");
  EXPECT_EQ(uploads[2].clientMsgId, none);
  EXPECT_EQ(uploads[2].purpose, "chat");

  // Attaching ends the need for the purpose, so its entry is removed and the message leaves the
  // list, which drops from three to two.
  EXPECT_TRUE(engine->attachUpload("g_1", sticker, uploaded("f-s")));
  EXPECT_EQ(store->meta(uploadPurposeKey("g_1", sticker)), "");
  EXPECT_EQ(engine->pendingUploads().size(), 2u);
}

TEST_F(ChatEngineMedia, FileMessagesAreFoundByNameFromTheMomentTheyAreComposed) {
  makeEngine();
  // The name differs from the path's q3.pdf, so a hit on "quarterly" can only come from the
  // draft's name.
  MediaDraft file = draft("/x/q3.pdf");
  file.name = "quarterly report.pdf";
  MediaDraft image = draft("/x/holiday.jpg");
  image.name = "holiday snapshot.jpg";
  const std::string fileId = engine->composeMedia("g_1", 2, v1::MSG_FILE, file);
  engine->composeMedia("g_1", 2, v1::MSG_IMAGE, image);
  EXPECT_EQ(row("g_1", fileId)->text, "quarterly report.pdf");
  const std::vector<StoredMessage> hits = store->search("quarterly", 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].clientMsgId, fileId);
  // An image's name is not copied into the searchable text, although the body still carries it.
  EXPECT_TRUE(store->search("holiday", 10).empty());
}

TEST_F(ChatEngineMedia, AttachFillsTheUploadedFieldsAndSendsWhenOnline) {
  goOnline();
  finishSync();
  const std::string id = engine->composeMedia("g_1", 2, v1::MSG_VIDEO, draft(mediaDir() + "/v/clip.mp4"));
  // Dropping what composing and connecting produced leaves only the effects of the attach in the
  // log and the frames.
  transport.take();
  takeLog();
  UploadResult result = uploaded("f-1");
  ASSERT_TRUE(engine->attachUpload("g_1", id, result));
  // The change is announced before the frame goes out, so the filled body is already stored when
  // sending starts.
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "send:SEND_MSG"}));

  const v1::Message m = body("g_1", id);
  EXPECT_EQ(m.media().file_id(), "f-1");
  EXPECT_EQ(m.media().url(), "https://cdn.example/f-1");
  EXPECT_EQ(m.media().thumb_url(), "https://cdn.example/f-1/thumb");
  EXPECT_EQ(m.media().blur_hash(), "LKO2?U%2Tw=w");
  EXPECT_EQ(m.media().width(), 1280u);
  EXPECT_EQ(m.media().height(), 960u);
  EXPECT_EQ(m.media().duration_ms(), 3000u);
  EXPECT_EQ(m.media().size(), 12345u);  // as composed
  EXPECT_EQ(m.media().name(), "a.jpg");
  EXPECT_EQ(m.media().mime(), "image/jpeg");
  // The file id is linked to the local copy, again relative to the media folder. The body's url
  // now points at the server, so this link is what still leads to the file on disk.
  EXPECT_EQ(store->localFile("f-1"), "v/clip.mp4");
  EXPECT_TRUE(engine->pendingUploads().empty());

  const v1::Message sent = transport.last(v1::CMD_SEND_MSG).as<v1::SendMsgReq>().message();
  // What is sent must equal the stored body byte for byte, so the local row and the server's copy
  // cannot differ.
  EXPECT_EQ(sent.SerializeAsString(), row("g_1", id)->body);
  respond(transport.last(v1::CMD_SEND_MSG), 0, ackPayload(7));
  EXPECT_EQ(row("g_1", id)->status, kMessageStored);
  EXPECT_EQ(row("g_1", id)->seq, 7u);
}

TEST_F(ChatEngineMedia, AttachTakesServerSizesOnlyWhenTheyAreUsable) {
  struct Case {
    const char* what;
    int64_t width, height, durationMs;
    uint32_t expectWidth, expectHeight, expectDuration;
  };
  // Width and height are taken as a pair or not at all: 640x0 keeps the draft's 320x240 instead of
  // mixing to 640x240. The duration is judged alone, so 9 is accepted beside a missing width.
  // Usable means from 1 to 4294967295, the range of the 32-bit target field without zero; 1 << 32
  // is one past it and would wrap to 0 if it were simply cast.
  const Case cases[] = {
      {"all given", 800, 600, 5000, 800, 600, 5000},
      {"height missing", 640, 0, 0, 320, 240, 1500},
      {"width missing", 0, 480, 9, 320, 240, 9},
      {"negative", -5, -5, -1, 320, 240, 1500},
      {"beyond 32 bits", int64_t{1} << 32, 600, int64_t{1} << 33, 320, 240, 1500},
      {"largest 32-bit", 4294967295LL, 1, 4294967295LL, 4294967295u, 1, 4294967295u},
  };
  makeEngine();
  for (const Case& c : cases) {
    const std::string convId = std::string("g_") + std::to_string(&c - cases);
    const std::string id = engine->composeMedia(convId, 2, v1::MSG_VIDEO, draft("/x/v.mp4"));
    UploadResult result = uploaded("f");
    result.width = c.width;
    result.height = c.height;
    result.durationMs = c.durationMs;
    ASSERT_TRUE(engine->attachUpload(convId, id, result)) << c.what;
    const v1::Message m = body(convId, id);
    EXPECT_EQ(m.media().width(), c.expectWidth) << c.what;
    EXPECT_EQ(m.media().height(), c.expectHeight) << c.what;
    EXPECT_EQ(m.media().duration_ms(), c.expectDuration) << c.what;
  }
}

TEST_F(ChatEngineMedia, EmptyServerStringsReplaceTheLocalUrl) {
  makeEngine();
  const std::string id = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/a.jpg"));
  // Only the file id is set, which is enough for the attach to succeed.
  UploadResult result;
  result.fileId = "f-2";
  ASSERT_TRUE(engine->attachUpload("g_1", id, result));
  const v1::Message m = body("g_1", id);
  EXPECT_EQ(m.media().file_id(), "f-2");
  EXPECT_EQ(m.media().url(), "");
  EXPECT_EQ(store->localFile("f-2"), "/x/a.jpg");
}

TEST_F(ChatEngineMedia, AttachOfflineWaitsForTheNextAuthentication) {
  makeEngine();
  const std::string id = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/a.jpg"));
  takeLog();
  ASSERT_TRUE(engine->attachUpload("g_1", id, uploaded("f-1")));
  EXPECT_EQ(takeLog(), (Log{"changed:g_1"}));
  EXPECT_EQ(body("g_1", id).media().file_id(), "f-1");
  // Attaching succeeds without a connection: the body is updated and stored, and only the sending
  // is put off until authentication, which then sends the message exactly once.
  EXPECT_TRUE(transport.frames.empty());
  goOnline();
  const std::vector<SentFrame> sends = transport.of(v1::CMD_SEND_MSG);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].as<v1::SendMsgReq>().message().client_msg_id(), id);
}

TEST_F(ChatEngineMedia, UnattachedMediaIsNotResentAfterAuthentication) {
  makeEngine();
  engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/a.jpg"));
  // The text is composed after the media message, so its delivery also shows that a message
  // waiting for its upload does not hold up later ones.
  engine->sendText("g_1", 2, "after");
  goOnline();
  const std::vector<SentFrame> sends = transport.of(v1::CMD_SEND_MSG);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].as<v1::SendMsgReq>().message().text().text(), "after");
}

TEST_F(ChatEngineMedia, FailedUploadIsListedAgainAndAttachingSendsIt) {
  goOnline();
  finishSync();
  const std::string id = engine->composeMedia("g_1", 2, v1::MSG_FILE, draft("/x/a.pdf", "note"));
  takeLog();
  // The code given here is stored in the row and passed on to the listener unchanged.
  engine->failMessage("g_1", id, -3);
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "failed:g_1:" + id + ":-3"}));
  EXPECT_EQ(row("g_1", id)->status, kMessageFailed);
  EXPECT_EQ(row("g_1", id)->failCode, -3);

  // A failed message stays in the list with its purpose, so the upload can be tried again without
  // composing anew.
  const std::vector<PendingUpload> uploads = engine->pendingUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].clientMsgId, id);
  EXPECT_EQ(uploads[0].purpose, "note");

  transport.take();
  ASSERT_TRUE(engine->attachUpload("g_1", id, uploaded("f-3")));
  // Attaching clears the failure completely, status and code, before the message is sent like a
  // fresh one.
  EXPECT_EQ(row("g_1", id)->status, kMessagePending);
  EXPECT_EQ(row("g_1", id)->failCode, 0);
  ASSERT_EQ(transport.of(v1::CMD_SEND_MSG).size(), 1u);
}

TEST_F(ChatEngineMedia, AttachRefusesWhatIsNoLongerAnUnsentMediaMessage) {
  goOnline();
  finishSync();
  const std::string id = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/a.jpg"));
  const std::string text = engine->sendText("g_1", 2, "words");
  ASSERT_TRUE(engine->attachUpload("g_1", id, uploaded("f-1")));
  // The text was sent first and the image only on attaching, so the last send frame belongs to the
  // image. Swapping those steps would acknowledge the text instead.
  respond(transport.last(v1::CMD_SEND_MSG), 0, ackPayload(5));
  ASSERT_EQ(row("g_1", id)->status, kMessageStored);
  const std::string acknowledgedBody = row("g_1", id)->body;
  takeLog();
  transport.take();

  EXPECT_FALSE(engine->attachUpload("g_1", id, uploaded("f-late")));  // already acknowledged
  EXPECT_EQ(row("g_1", id)->body, acknowledgedBody);
  // A refused attach must also not link its file id to a local file, not just leave the body
  // alone.
  EXPECT_EQ(store->localFile("f-late"), "");
  EXPECT_FALSE(engine->attachUpload("g_1", text, uploaded("f-t")));   // not media
  EXPECT_FALSE(engine->attachUpload("g_1", "nope", uploaded("f-n")));  // unknown
  EXPECT_FALSE(engine->attachUpload("g_2", id, uploaded("f-c")));      // other conversation
  const std::string fresh = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/b.jpg"));
  takeLog();
  // Here the message itself would qualify; the empty file id alone causes the refusal, and the
  // body keeps its local url so the upload can still follow.
  EXPECT_FALSE(engine->attachUpload("g_1", fresh, UploadResult{}));  // no file id
  EXPECT_EQ(body("g_1", fresh).media().url(), "file:///x/b.jpg");
  EXPECT_TRUE(takeLog().empty());
  EXPECT_TRUE(transport.frames.empty());
}

TEST_F(ChatEngineMedia, PendingUploadsListOnlyUnsentMediaStillPointingAtALocalFile) {
  makeEngine();
  // Composed first but in g_2, which sorts after g_1, so the expected result shows the order of
  // composing and not that of conversation ids.
  const std::string first = engine->composeMedia("g_2", 2, v1::MSG_VOICE, draft("/x/v.m4a"));
  engine->sendText("g_1", 2, "text");
  v1::Message web;  // no file id, but not a local file either
  web.set_conv_id("g_1");
  web.set_type(v1::MSG_IMAGE);
  web.mutable_media()->set_url("https://elsewhere/a.jpg");
  ASSERT_FALSE(engine->sendComposed(web).empty());
  StoredMessage broken;
  broken.convId = "g_1";
  broken.clientMsgId = "broken";
  broken.senderId = "u1";
  broken.type = v1::MSG_IMAGE;
  // These bytes do not parse as a message. The row is inserted directly into the store to check
  // that one unreadable body is skipped and does not spoil the rest of the list.
  broken.body = "\xff\xff";
  broken.status = kMessagePending;
  ASSERT_TRUE(store->insertPending(broken));
  const std::string attached = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/a.jpg"));
  ASSERT_TRUE(engine->attachUpload("g_1", attached, uploaded("f-1")));
  const std::string last = engine->composeMedia("g_1", 2, v1::MSG_FILE, draft("/x/z.zip"));

  const std::vector<PendingUpload> uploads = engine->pendingUploads();
  // Of the six messages only two qualify: the text, the web image, the broken row and the attached
  // image are left out.
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].clientMsgId, first);
  EXPECT_EQ(uploads[0].convId, "g_2");
  EXPECT_EQ(uploads[0].type, v1::MSG_VOICE);
  EXPECT_EQ(uploads[0].localPath, "/x/v.m4a");
  EXPECT_EQ(uploads[1].clientMsgId, last);
}

TEST_F(ChatEngineMedia, FailingTwiceKeepsTheFirstCodeButReportsBoth) {
  makeEngine();
  const std::string id = engine->composeMedia("g_1", 2, v1::MSG_IMAGE, draft("/x/a.jpg"));
  takeLog();
  engine->failMessage("g_1", id, 2001);
  engine->failMessage("g_1", id, -1);
  // The second failure is announced and reported with its own code -1, yet the row keeps 2001, so
  // the first cause is not overwritten by a later one.
  EXPECT_EQ(takeLog(), (Log{"changed:g_1", "failed:g_1:" + id + ":2001", "changed:g_1",
                            "failed:g_1:" + id + ":-1"}));
  EXPECT_EQ(row("g_1", id)->failCode, 2001);
  EXPECT_EQ(row("g_1", id)->status, kMessageFailed);
}

}  // namespace
}  // namespace pellumo::testing
