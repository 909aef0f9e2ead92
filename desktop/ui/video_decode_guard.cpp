/*
 * Stops GStreamer decoders from working on pictures with a side above kMaxVideoSide. One
 * process-wide hook sees elements as they are added to bins and puts a probe on the input and
 * output pads of each video or image decoder, both sharing one DecoderGuard. The input probe
 * checks the stream's caps and, for JPEG and PNG, the header of each frame; the output probe
 * checks the caps the decoder announces. The first failure marks the guard refused and posts an
 * error that isOversizeVideoError recognises, after which frames are dropped.
 */
#include "desktop/ui/video_decode_guard.h"

#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include <gst/gst.h>

namespace pellumo::desktop {

namespace {

// What the decoder's input is, for the frames whose own header tells their size.
enum class GuardedInput { Other, Jpeg, Png };

// State shared by the two probes of one decoder. The fields are atomic because the input and
// output pads may run on different streaming threads.
struct DecoderGuard {
  GstElement* decoder = nullptr;  // owns the pads the probes sit on
  // Never cleared: a refusal holds for the rest of the decoder's life.
  std::atomic<bool> refused{false};
  // Told once data flows: while a decoder is being set up, its container's bin may swallow errors.
  std::atomic<bool> toldOnData{false};
  std::atomic<int> input{int(GuardedInput::Other)};
};

using SharedGuard = std::shared_ptr<DecoderGuard>;

// The error domain is what ties tell to isOversizeVideoError; the same string gives the same quark
// throughout the process.
GQuark oversizeQuark() { return g_quark_from_static_string("pellumo-video-oversize"); }

// The bytes 0x07 0x80 give 7 * 256 + 128 = 1920. At most 4 bytes fit the result.
quint32 bigEndian(const guint8* p, int bytes) {
  quint32 value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// The frame size a JPEG's start-of-frame segment declares; false when none is found before the scan.
bool jpegFrameSize(const guint8* data, gsize size, int* width, int* height) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  gsize at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const guint8 marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone with no length field, so only their two bytes are skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;
    const gsize length = bigEndian(data + at + 2, 2);
    // 0xC0 to 0xCF start a frame, except 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC
    // (arithmetic coding conditions).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Marker, length and sample precision take 5 bytes, then come height and width with 2 each,
      // height first: 9 in all.
      if (at + 9 > size) return false;
      *height = int(bigEndian(data + at + 5, 2));
      *width = int(bigEndian(data + at + 7, 2));
      return true;
    }
    // The length counts its own two bytes but not the marker. A segment at offset 2 with length 16
    // puts the next marker at 2 + 2 + 16 = 20.
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

bool pngFrameSize(const guint8* data, gsize size, int* width, int* height) {
  static const guint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes cover the signature (8), the chunk's length (4), its type (4), the width (4) and the
  // height (4).
  if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  // Read unsigned and capped at INT_MAX below: a value from 0x80000000 up would otherwise turn
  // negative as an int and pass the size check.
  const quint32 w = bigEndian(data + 16, 4);
  const quint32 h = bigEndian(data + 20, 4);
  *width = int(qMin<quint32>(w, quint32(INT_MAX)));
  *height = int(qMin<quint32>(h, quint32(INT_MAX)));
  return true;
}

bool capsAllowed(GstCaps* caps) {
  if (!caps) return true;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* structure = gst_caps_get_structure(caps, i);
    int width = 0;
    int height = 0;
    // A structure without a plain integer for a side leaves it at 0, which passes; the size may
    // still show up in a frame header or in the output caps.
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    if (!videoSizeAllowed(width, height)) return false;
  }
  return true;
}

GuardedInput inputOf(GstCaps* caps) {
  if (!caps || gst_caps_get_size(caps) == 0) return GuardedInput::Other;
  const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  if (g_strcmp0(name, "image/jpeg") == 0) return GuardedInput::Jpeg;
  if (g_strcmp0(name, "image/png") == 0 || g_strcmp0(name, "video/x-png") == 0) return GuardedInput::Png;
  return GuardedInput::Other;
}

void tell(DecoderGuard& guard) {
  GError* error = g_error_new(oversizeQuark(), 1, "video larger than %d pixels a side", kMaxVideoSide);
  gst_element_post_message(guard.decoder,
                           gst_message_new_error(GST_OBJECT(guard.decoder), error, "refused before decoding"));
  // The message holds its own copy of the error, so this one is freed here; the message itself
  // went to gst_element_post_message.
  g_error_free(error);
}

void refuse(DecoderGuard& guard, const char* what, bool onData) {
  // Set before the refusal so that dropRefused does not report a second time when a frame caused
  // it. A refusal on caps leaves it false, and the first dropped frame then posts the error again.
  if (onData) guard.toldOnData = true;
  // The exchange lets one caller through, even when both probes refuse at the same moment.
  if (guard.refused.exchange(true)) return;
  qWarning("视频画面超过 %d 像素见方，不予解码（%s）", kMaxVideoSide, what);
  tell(guard);
}

// Every frame of a refused stream is dropped; the first one tells the pipeline again.
GstPadProbeReturn dropRefused(DecoderGuard& guard) {
  if (!guard.toldOnData.exchange(true)) tell(guard);
  return GST_PAD_PROBE_DROP;
}

bool frameAllowed(DecoderGuard& guard, GstBuffer* buffer) {
  const auto input = GuardedInput(guard.input.load());
  if (input == GuardedInput::Other) return true;
  GstMapInfo map;
  // A frame that cannot be mapped passes, as does one whose header gives no size; the output probe
  // then has to judge the size.
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return true;
  int width = 0;
  int height = 0;
  const bool known = input == GuardedInput::Jpeg ? jpegFrameSize(map.data, map.size, &width, &height)
                                                 : pngFrameSize(map.data, map.size, &width, &height);
  gst_buffer_unmap(buffer, &map);
  return !known || videoSizeAllowed(width, height);
}

bool listAllowed(DecoderGuard& guard, GstBufferList* list) {
  for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
    // A probe drops or passes a list as a whole, so one oversized frame refuses all of it.
    if (!frameAllowed(guard, gst_buffer_list_get(list, i))) return false;
  }
  return true;
}

GstPadProbeReturn onDecoderInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
  DecoderGuard& guard = **static_cast<SharedGuard*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    // A refused stream never ends: its end would have the decoder's bin expose an output without
    // caps, which the media player does not expect. The pipeline stops on the refusal instead.
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && guard.refused.load()) return GST_PAD_PROBE_DROP;
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    guard.input = int(inputOf(caps));
    // The caps pass, so that the pipeline around stays whole until it stops: no frame follows them.
    if (!capsAllowed(caps)) refuse(guard, "stream", false);
    return GST_PAD_PROBE_OK;
  }
  if (guard.refused.load()) return dropRefused(guard);
  // The probe mask admits only downstream events, buffers and buffer lists, so what is not a
  // buffer here is a list.
  const bool allowed = (info->type & GST_PAD_PROBE_TYPE_BUFFER) ? frameAllowed(guard, GST_PAD_PROBE_INFO_BUFFER(info))
                                                                : listAllowed(guard, GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  if (allowed) return GST_PAD_PROBE_OK;
  refuse(guard, "frame", true);
  return GST_PAD_PROBE_DROP;
}

// The last line: a decoder that found the size only in the bitstream itself.
GstPadProbeReturn onDecoderOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
  DecoderGuard& guard = **static_cast<SharedGuard*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    if (capsAllowed(caps)) return GST_PAD_PROBE_OK;
    refuse(guard, "decoded", false);
    // Unlike at the input, the oversized caps are held back, so nothing downstream sets itself up
    // for that size.
    return GST_PAD_PROBE_DROP;
  }
  return guard.refused.load() ? dropRefused(guard) : GST_PAD_PROBE_OK;
}

void dropGuard(gpointer data) { delete static_cast<SharedGuard*>(data); }

void watchPad(GstElement* decoder, const char* name, GstPadProbeCallback callback, const SharedGuard& guard) {
  GstPad* pad = gst_element_get_static_pad(decoder, name);
  if (!pad) return;
  const auto mask = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER |
                                                 GST_PAD_PROBE_TYPE_BUFFER_LIST);
  // Each probe owns a heap copy of the shared pointer, which dropGuard deletes when the probe
  // goes; the guard lives until the last copy is gone.
  gst_pad_add_probe(pad, mask, callback, new SharedGuard(guard), &dropGuard);
  gst_object_unref(pad);
}

bool isVideoDecoder(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory) return false;
  const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  // "Codec/Decoder/Video" and "Codec/Decoder/Image" match, "Codec/Decoder/Audio" does not.
  return klass && std::strstr(klass, "Decoder") &&
         (std::strstr(klass, "Video") || std::strstr(klass, "Image"));
}

// values[0] is the bin and values[1] the element just added. Returning FALSE would remove the
// hook, so the early exits return TRUE as well.
gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  auto* element = GST_ELEMENT(g_value_get_object(&values[1]));
  if (!element || !isVideoDecoder(element)) return TRUE;
  auto guard = std::make_shared<DecoderGuard>();
  guard->decoder = element;
  watchPad(element, "sink", &onDecoderInput, guard);
  watchPad(element, "src", &onDecoderOutput, guard);
  return TRUE;  // stays for every later emission
}

}  // namespace

// A side exactly at the limit passes, and so does 0, which stands for an unknown size in
// capsAllowed.
bool videoSizeAllowed(int width, int height) { return width <= kMaxVideoSide && height <= kMaxVideoSide; }

// Call it before pipelines are built, since decoders already in a bin get no probes. Repeated
// calls do nothing, which keeps a decoder from being watched twice.
void guardVideoDecoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    // Signals are installed with their class: the class stays for the process.
    g_type_class_ref(GST_TYPE_BIN);
    const guint added = g_signal_lookup("element-added", GST_TYPE_BIN);
    if (added != 0) g_signal_add_emission_hook(added, 0, &onElementAdded, nullptr, nullptr);
  });
}

bool isOversizeVideoError(const _GError* error) { return error && error->domain == oversizeQuark(); }

}  // namespace pellumo::desktop
