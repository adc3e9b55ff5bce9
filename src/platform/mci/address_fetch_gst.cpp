// The fetch of a small text through GStreamer: souphttpsrc into an appsink, pulled in short
// steps so that the deadline, the size bound and a cancel are each seen within 50 ms.
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "platform/mci/address_fetcher.h"
#include "platform/mci/mci_log.h"
#include "platform/mci/network_stream_gst.h"
#include "platform/mci/song_address.h"

namespace {

constexpr GstClockTime kStep = 50 * GST_MSECOND;

// What the bus reported as the reason the fetch ended early; NoFailure while nothing went wrong.
OpenFailure BusFailure(GstBus* bus, bool* ended) {
  while (GstMessage* message = gst_bus_pop_filtered(
             bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
    OpenFailure failure = OpenFailure::NoFailure;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      failure = FailureOf(message, error, true);
      g_clear_error(&error);
    }
    *ended = true;
    gst_message_unref(message);
    if (failure != OpenFailure::NoFailure) return failure;
  }
  return OpenFailure::NoFailure;
}

}  // namespace

FetchedText FetchAddressGst(const QString& address, size_t limit, int deadlineMs,
                            const std::atomic<bool>* cancelled) {
  gst_init(nullptr, nullptr);
  FetchedText result;
  const QByteArray uri = QUrl(address, QUrl::TolerantMode).toEncoded();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("souphttpsrc", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!IsSongAddress(address) || uri.isEmpty() || !gst_uri_is_valid(uri.constData()) || !pipeline ||
      !source || !sink) {
    for (GstElement* e : {pipeline, source, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    result.failure = OpenFailure::CannotConnect;
    return result;
  }
  // A list, not a station: no ICY titles asked for; the server's own wait bounded as ours.
  g_object_set(source, "location", uri.constData(), "iradio-mode", FALSE, "timeout",
               static_cast<guint>((deadlineMs + 999) / 1000), nullptr);
  g_object_set(sink, "sync", FALSE, "max-buffers", 8u, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
  gst_element_link(source, sink);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  const gint64 end = g_get_monotonic_time() + gint64{deadlineMs} * 1000;
  bool ended = false;
  bool truncated = false;
  while (!ended) {
    if (cancelled->load() || g_get_monotonic_time() >= end) {
      result.failure = OpenFailure::TimedOut;
      break;
    }
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kStep)) {
      GstMapInfo map;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const size_t room = limit - result.bytes.size();
        result.bytes.append(reinterpret_cast<const char*>(map.data), std::min<size_t>(map.size, room));
        truncated = map.size > room;
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
      if (truncated) break;
    } else if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
      ended = true;
    }
    result.failure = BusFailure(bus, &ended);
    if (result.failure != OpenFailure::NoFailure) break;
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  if (result.failure != OpenFailure::NoFailure) {
    qCWarning(lcMci).noquote() << "cannot fetch" << ShownAddress(address);
    result.bytes.clear();
  } else if (truncated) {
    // As for a list on disk: only the first part, without a line the bound cut.
    const size_t lastLine = result.bytes.rfind('\n');
    result.bytes.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
  }
  return result;
}
