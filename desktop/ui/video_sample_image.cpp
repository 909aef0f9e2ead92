/*
 * Copies a GStreamer sample's pixels into a QImage, with size and stride taken from its caps.
 */
#include "desktop/ui/video_sample_image.h"

#include <gst/gst.h>
#include <gst/video/video.h>

namespace pellumo::desktop {

QImage videoSampleImage(GstSample* sample) {
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return QImage();
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return QImage();
  QImage image;
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  // At stride 7680, 1080 rows need 8294400 mapped bytes.
  if (width > 0 && height > 0 && static_cast<gsize>(stride) * height <= map.size)
    image = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
  // The image is a deep copy by now, so it outlives the mapping.
  gst_buffer_unmap(buffer, &map);
  return image;
}

}  // namespace pellumo::desktop
