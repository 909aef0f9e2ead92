#pragma once

#include <cstdint>
#include <string>

namespace pellumo {

// The message a composed text replies to; seq 0 means no quote.
struct QuoteRef {
  uint64_t seq = 0;
  std::string senderId;
  std::string preview;
};

// Outcome of storing one REST history page.
struct HistoryImport {
  bool ok = false;      // the page had the expected shape
  uint64_t count = 0;   // rows written (new or merged)
  uint64_t minSeq = 0;  // lowest non-zero seq of the page's messages of the conversation
  bool hasMore = true;  // the page's "has_more"
};

// A picture, GIF, video, voice message or file to be sent once it is uploaded.
struct MediaDraft {
  std::string localPath;  // UTF-8; a relative path is taken as relative to the media folder
  std::string name;
  std::string mime;
  uint64_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t durationMs = 0;
  std::string purpose = "chat";  // handed to the upload job
};

// A media message still waiting for its upload, with what it takes to start it (again).
struct PendingUpload {
  std::string convId;
  std::string clientMsgId;
  std::string localPath;  // usable path: relative paths joined to the media folder
  int32_t type = 0;
  std::string name;
  std::string mime;
  std::string purpose;  // "chat" when none was remembered
};

// The user whose contact card is sent.
struct UserCardRef {
  std::string userId;
  std::string nickname;
  std::string avatar;
};

// A shared note.
struct NoteRef {
  std::string shareId;
  std::string title;
  std::string preview;
  std::string coverFileId;
  uint32_t attachmentCount = 0;
  uint32_t taskCount = 0;
};

// A place: degrees, a name of at most 64 and an address of at most 200 code points.
struct LocationRef {
  double latitude = 0;
  double longitude = 0;
  std::string name;
  std::string address;
};

}  // namespace pellumo
