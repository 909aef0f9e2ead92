#include "desktop/ui/scaled_png_reader.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include "desktop/ui/box_scaler.h"

namespace pellumo::desktop {

namespace {

using Outcome = ScaledPngReader::Outcome;

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
// Compressed bytes read from the device at once.
constexpr qint64 kPieceBytes = 64 * 1024;
// Chunks walked before the image data; a file of more is not decoded.
constexpr int kMaxChunks = 1 << 16;
// Samples of a row unfiltered at once (see BoxScaler).
constexpr std::size_t kBlock = 16;

quint32 be32(const uchar* b) {
  return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

struct Header {
  quint32 width = 0;
  quint32 height = 0;
  int channels = 0;  // 3 (RGB) or 4 (RGBA)
};

// The rows a picture of `channels` 8-bit samples holds, unfiltered one by one: each row is written
// after its filter byte into one of two buffers, the other holding the row before.
class Unfilter {
 public:
  Unfilter(std::size_t rowBytes, int channels)
      : channels_(std::size_t(channels)), rowBytes_(rowBytes), rows_{std::vector<uchar>(rowBytes + 1, 0),
                                                                    std::vector<uchar>(rowBytes + 1, 0)} {}

  // Where the next row goes, its filter byte first.
  [[nodiscard]] uchar* next() { return rows_[current_].data(); }
  [[nodiscard]] std::size_t filteredBytes() const { return rowBytes_ + 1; }
  // Undoes the filter of the row written at next(); false for a filter PNG does not have.
  [[nodiscard]] bool undo() {
    uchar* row = rows_[current_].data() + 1;
    const uchar* up = rows_[1 - current_].data() + 1;
    const std::size_t n = rowBytes_;
    const std::size_t bpp = channels_;
    switch (row[-1]) {
      case 0:
        break;
      case 1:
        for (std::size_t i = bpp; i < n; ++i) row[i] = uchar(row[i] + row[i - bpp]);
        break;
      case 2:
        addUp(row, up, n);
        break;
      case 3:
        for (std::size_t i = 0; i < bpp; ++i) row[i] = uchar(row[i] + (up[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i) row[i] = uchar(row[i] + ((row[i - bpp] + up[i]) >> 1));
        break;
      case 4:
        for (std::size_t i = 0; i < bpp; ++i) row[i] = uchar(row[i] + up[i]);
        for (std::size_t i = bpp; i < n; ++i) row[i] = uchar(row[i] + paeth(row[i - bpp], up[i], up[i - bpp]));
        break;
      default:
        return false;
    }
    current_ = 1 - current_;
    return true;
  }
  // The last row undone.
  [[nodiscard]] const uchar* row() const { return rows_[1 - current_].data() + 1; }

 private:
  static void addUp(uchar* __restrict row, const uchar* __restrict up, std::size_t n) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
      for (std::size_t k = 0; k < kBlock; ++k) row[i + k] = uchar(row[i + k] + up[i + k]);
    for (; i < n; ++i) row[i] = uchar(row[i] + up[i]);
  }
  static int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
  }

  std::size_t channels_;
  std::size_t rowBytes_;
  std::array<std::vector<uchar>, 2> rows_;
  int current_ = 0;
};

// Reads a PNG's chunks from a device, each checked against its CRC.
class Chunks {
 public:
  explicit Chunks(QIODevice* device) : device_(device) {}

  // The next chunk's header; false at the end of the file or for a length PNG does not allow.
  [[nodiscard]] bool nextHeader() {
    uchar head[8];
    if (device_->read(reinterpret_cast<char*>(head), 8) != 8) return false;
    length_ = be32(head);
    std::memcpy(type_, head + 4, 4);
    left_ = length_;
    crc_ = crc32(crc32(0, nullptr, 0), head + 4, 4);
    return length_ <= 0x7FFFFFFFu;
  }
  [[nodiscard]] bool is(const char* type) const { return std::memcmp(type_, type, 4) == 0; }
  // Critical chunks (an upper-case first letter) must be understood to decode the picture.
  [[nodiscard]] bool critical() const { return (type_[0] & 0x20) == 0; }
  [[nodiscard]] quint32 length() const { return length_; }
  [[nodiscard]] quint32 left() const { return left_; }

  // Up to `max` more bytes of the chunk's data; empty when the file ends first.
  [[nodiscard]] QByteArray read(qint64 max) {
    const QByteArray bytes = device_->read(std::min<qint64>(max, left_));
    left_ -= quint32(bytes.size());
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return bytes;
  }
  // Reads the rest of the data and the CRC: true when they match.
  [[nodiscard]] bool finish() {
    while (left_ > 0)
      if (read(kPieceBytes).isEmpty()) return false;
    uchar stored[4];
    return device_->read(reinterpret_cast<char*>(stored), 4) == 4 && be32(stored) == quint32(crc_);
  }
  // Passes over the rest of the data and the CRC unchecked, as for an ancillary chunk.
  [[nodiscard]] bool skip() {
    const qint64 to = device_->pos() + qint64(left_) + 4;
    if (to > device_->size()) return false;
    left_ = 0;
    return device_->seek(to);
  }

 private:
  QIODevice* device_;
  quint32 length_ = 0;
  quint32 left_ = 0;
  char type_[4] = {};
  uLong crc_ = 0;
};

// The signature and IHDR: the kind of picture, or Other when this reader leaves it.
Outcome readHeader(QIODevice* device, Header* header) {
  uchar bytes[33];
  if (device->read(reinterpret_cast<char*>(bytes), 33) != 33) return Outcome::Other;
  if (std::memcmp(bytes, kSignature, 8) != 0 || be32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
    return Outcome::Other;
  const int depth = bytes[24];
  const int colourType = bytes[25];
  if (depth != 8 || (colourType != 2 && colourType != 6) || bytes[28] != 0) return Outcome::Other;
  if (bytes[26] != 0 || bytes[27] != 0) return Outcome::Broken;  // compression and filter methods
  if (be32(bytes + 29) != quint32(crc32(crc32(0, nullptr, 0), bytes + 12, 17))) return Outcome::Broken;
  header->width = be32(bytes + 16);
  header->height = be32(bytes + 20);
  header->channels = colourType == 6 ? 4 : 3;
  if (header->width == 0 || header->height == 0 || header->width > 65535 || header->height > 65535)
    return Outcome::Broken;
  return Outcome::Decoded;
}

// An RGB row with the transparent colour of its tRNS chunk turned into RGBA.
class KeyedRows {
 public:
  KeyedRows(std::size_t width, const std::array<uchar, 3>& key) : key_(key), rgba_(width * 4) {}
  [[nodiscard]] const uchar* expand(const uchar* rgb) {
    uchar* out = rgba_.data();
    const std::size_t width = rgba_.size() / 4;
    for (std::size_t x = 0; x < width; ++x, rgb += 3, out += 4) {
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
      out[3] = rgb[0] == key_[0] && rgb[1] == key_[1] && rgb[2] == key_[2] ? 0 : 255;
    }
    return rgba_.data();
  }

 private:
  std::array<uchar, 3> key_;
  std::vector<uchar> rgba_;
};

// Inflates the image data chunk by chunk into rows, each unfiltered and handed to the scaler; stops
// once the last row is in (the rest of the stream is never inflated). The stream is inflated by
// ISA-L, several times faster than zlib on long runs, after its zlib header is checked here; its
// Adler-32 is never computed, as each chunk's CRC guards the data.
class RowInflater {
 public:
  RowInflater(const Header& header, QSize size, const std::array<uchar, 3>* key)
      : unfilter_(std::size_t(header.width) * std::size_t(header.channels), header.channels),
        scaler_(QSize(int(header.width), int(header.height)), size, key ? 4 : header.channels),
        stream_(std::make_unique<inflate_state>()) {
    if (key) keyed_.emplace(std::size_t(header.width), *key);
  }

  [[nodiscard]] bool start() {
    if (!scaler_.valid()) return false;
    isal_inflate_init(stream_.get());
    stream_->crc_flag = ISAL_DEFLATE;
    stream_->next_out = unfilter_.next();
    stream_->avail_out = quint32(unfilter_.filteredBytes());
    return true;
  }
  [[nodiscard]] bool done() const { return scaler_.done(); }
  [[nodiscard]] const QImage& image() const { return scaler_.image(); }

  // Inflates `bytes` into rows; false for data that is not a zlib stream of whole rows.
  [[nodiscard]] bool feed(const QByteArray& bytes) {
    auto* in = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.constData()));
    auto left = quint32(bytes.size());
    while (headerBytes_ < 2 && left > 0) {
      header_[headerBytes_++] = *in++;
      --left;
      if (headerBytes_ == 2 && !takeHeader()) return false;
    }
    stream_->next_in = in;
    stream_->avail_in = left;
    // Also with no input left: the inflater may still hold rows it has decoded.
    while (!done()) {
      const quint32 inBefore = stream_->avail_in;
      const quint32 outBefore = stream_->avail_out;
      const int result = isal_inflate(stream_.get());
      if (result < 0 || result == ISAL_NEED_DICT) return false;
      const bool progressed = stream_->avail_in != inBefore || stream_->avail_out != outBefore;
      if (stream_->avail_out == 0 && !takeRow()) return false;
      if (stream_->block_state == ISAL_BLOCK_FINISH) return done();  // a stream that ends before the last row
      if (!progressed) return stream_->avail_in == 0;  // wants more input, or is stuck on what it has
    }
    return true;
  }

 private:
  // The zlib header: deflate with a window of at most 32 kB, no preset dictionary.
  bool takeHeader() {
    const int method = header_[0] & 0x0F;
    const int window = header_[0] >> 4;
    if (method != 8 || window > 7 || (header_[0] * 256 + header_[1]) % 31 != 0 || (header_[1] & 0x20) != 0)
      return false;
    stream_->hist_bits = quint32(window + 8);
    return true;
  }
  bool takeRow() {
    if (!unfilter_.undo()) return false;
    scaler_.addRow(keyed_ ? keyed_->expand(unfilter_.row()) : unfilter_.row());
    stream_->next_out = unfilter_.next();
    stream_->avail_out = quint32(unfilter_.filteredBytes());
    return true;
  }

  Unfilter unfilter_;
  BoxScaler scaler_;
  std::optional<KeyedRows> keyed_;
  std::unique_ptr<inflate_state> stream_;  // some 50 kB: not on the stack
  uchar header_[2] = {};
  int headerBytes_ = 0;
};

// The chunks after IHDR up to the image data: the transparent colour of an RGB picture, if any.
// False for a broken file or a critical chunk this reader does not know.
bool readUpToImageData(Chunks& chunks, const Header& header, bool* keyed, std::array<uchar, 3>* key) {
  for (int count = 0; count < kMaxChunks; ++count) {
    if (!chunks.nextHeader()) return false;
    if (chunks.is("IDAT")) return true;
    if (chunks.is("IEND")) return false;
    if (chunks.is("PLTE")) {
      // A suggested palette for a true-colour picture: one of a wrong length is passed over, as the
      // general decoder does, else it is checked as any critical chunk.
      const bool valid = chunks.length() % 3 == 0 && chunks.length() <= 3 * 256;
      if (!(valid ? chunks.finish() : chunks.skip())) return false;
    } else if (chunks.critical()) {
      return false;
    } else if (chunks.is("tRNS") && header.channels == 3 && chunks.length() == 6) {
      const QByteArray data = chunks.read(6);
      if (data.size() != 6) return false;
      if (!chunks.finish()) continue;  // an ancillary chunk that fails its CRC is left out
      // 16-bit samples; an 8-bit picture compares their low bytes.
      *key = {uchar(data[1]), uchar(data[3]), uchar(data[5])};
      *keyed = true;
    } else if (!chunks.skip()) {
      return false;
    }
  }
  return false;
}

// Feeds the image data, from the IDAT chunk whose header was just read, to `rows` until the last
// row; each chunk read is checked against its CRC, also the one that holds the last row.
bool readImageData(Chunks& chunks, RowInflater& rows) {
  for (;;) {
    while (chunks.left() > 0 && !rows.done()) {
      const QByteArray piece = chunks.read(kPieceBytes);
      if (piece.isEmpty() || !rows.feed(piece)) return false;
    }
    if (!chunks.finish()) return false;
    if (rows.done()) return true;
    if (!chunks.nextHeader() || !chunks.is("IDAT")) return false;  // the data ends before the last row
  }
}

}  // namespace

ScaledPngReader::Result ScaledPngReader::read(QIODevice* device, QSize size) {
  Result result;
  if (!device || !device->isOpen() || device->isSequential()) return result;
  const qint64 start = device->pos();
  Header header;
  result.outcome = readHeader(device, &header);
  if (result.outcome == Outcome::Broken) return result;
  const bool shrinks = size.width() > 0 && size.height() > 0 && quint32(size.width()) <= header.width &&
                       quint32(size.height()) <= header.height;
  if (result.outcome == Outcome::Other || !shrinks) {
    result.outcome = Outcome::Other;
    (void)device->seek(start);
    return result;
  }
  result.outcome = Outcome::Broken;
  Chunks chunks(device);
  bool keyed = false;
  std::array<uchar, 3> key{};
  if (!readUpToImageData(chunks, header, &keyed, &key)) return result;
  RowInflater rows(header, size, keyed ? &key : nullptr);
  if (!rows.start() || !readImageData(chunks, rows)) return result;
  result.outcome = Outcome::Decoded;
  result.image = rows.image();
  return result;
}

}  // namespace pellumo::desktop
