#include "platform/mci/network_stream_gst.h"

#include <QByteArray>

#include <gst/gst.h>

#include <mutex>
#include <utility>

#include "platform/mci/mci_log.h"

namespace {

// A station whose connection is lost is connected again after 1, 2, 4 and 8 s; then it has ended.
constexpr int kReconnectTries = 4;
constexpr gint64 kFirstReconnectWaitUs = 1000 * 1000;

std::u16string Utf16Of(const gchar* text) {
  return text ? QString::fromUtf8(text).toStdU16String() : std::u16string();
}

// A response header's value by its name in any case (servers differ: Python's says
// "Content-type"); empty when it is absent or not one text.
QByteArray HeaderValue(const GstStructure* headers, const char* name) {
  for (int i = 0; i < gst_structure_n_fields(headers); ++i) {
    const char* field = gst_structure_nth_field_name(headers, i);
    if (g_ascii_strcasecmp(field, name) != 0) continue;
    const gchar* value = gst_structure_get_string(headers, field);
    return value ? QByteArray(value).toLower() : QByteArray();
  }
  return {};
}

}  // namespace

OpenFailure FailureOf(GstMessage* error, const GError* cause, bool address) {
  if (!address) return OpenFailure::NotPlayable;
  // The network sources report a connection that could not be made (refused, no such host) as a
  // flow error of the source itself.
  if (cause && cause->domain == GST_RESOURCE_ERROR) {
    if (cause->code == GST_RESOURCE_ERROR_NOT_FOUND) return OpenFailure::NotFound;
    if (cause->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) return OpenFailure::NotAllowed;
    return OpenFailure::CannotConnect;
  }
  return GST_IS_URI_HANDLER(GST_MESSAGE_SRC(error)) ? OpenFailure::CannotConnect
                                                    : OpenFailure::NotPlayable;
}

// A station's title is taken as it comes off the network. Inside playbin the stream's ICY title
// travels behind the network buffer (about 2 s), the decoder's queues (1 s) and the sink's
// buffer before its bus message is posted: some 4 s after the station sent it. The tap hands a
// copy of what the network source reads to an ICY demuxer of its own beside the pipeline, which
// parses the titles out at once; nothing of the copy is decoded or played. Streams without ICY
// titles (HLS, a song file) keep the titles their tags bring. The probes run on the source's
// streaming thread; the title is read under a lock.
class GstNetworkStream::TitleTap {
public:
  struct Box {
    std::mutex lock;
    bool icy = false;  // a source of this stream sent ICY titles: only the tap's titles count
    std::u16string title;
  };

  std::shared_ptr<Box> box = std::make_shared<Box>();

  // playbin's source-setup: taps the new source's output (a new source after every reconnect).
  static void OnSourceSetup(GstElement*, GstElement* source, gpointer self) {
    GstPad* pad = gst_element_get_static_pad(source, "src");
    if (!pad) return;
    auto* feed = new Feed{static_cast<TitleTap*>(self)->box};
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      OnSourceData, feed, [](gpointer feed) { delete static_cast<Feed*>(feed); });
    gst_object_unref(pad);
  }

private:
  // One source's copy: the demuxer it feeds, made once the source's caps say ICY.
  struct Feed {
    std::shared_ptr<Box> box;
    GstElement* demux = nullptr;
    GstPad* demuxSink = nullptr;
    GstEvent* streamStart = nullptr;  // held until the caps tell whether there is anything to read
    bool ended = false;               // not ICY, or the demuxer refused: nothing more to copy
    ~Feed() {
      if (streamStart) gst_event_unref(streamStart);
      if (demuxSink) gst_object_unref(demuxSink);
      if (demux) {
        gst_element_set_state(demux, GST_STATE_NULL);
        gst_object_unref(demux);
      }
    }
  };

  static bool StartDemuxer(Feed* feed) {
    feed->demux = gst_element_factory_make("icydemux", nullptr);
    if (!feed->demux) return false;
    gst_object_ref_sink(feed->demux);
    g_signal_connect(feed->demux, "pad-added", G_CALLBACK(OnDemuxPad), feed->box.get());
    feed->demuxSink = gst_element_get_static_pad(feed->demux, "sink");
    return feed->demuxSink &&
           gst_element_set_state(feed->demux, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }

  static GstPadProbeReturn OnSourceData(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* feed = static_cast<Feed*>(data);
    if (feed->ended) return GST_PAD_PROBE_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
      if (feed->demuxSink) gst_pad_chain(feed->demuxSink, gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info)));
      return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    switch (GST_EVENT_TYPE(event)) {
      case GST_EVENT_STREAM_START:
        if (!feed->demuxSink) {
          gst_event_replace(&feed->streamStart, event);
          return GST_PAD_PROBE_OK;
        }
        break;
      case GST_EVENT_CAPS: {
        if (feed->demuxSink) break;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure* kind = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        if (!kind || !gst_structure_has_name(kind, "application/x-icy") || !StartDemuxer(feed)) {
          feed->ended = true;
          return GST_PAD_PROBE_OK;
        }
        {
          const std::lock_guard<std::mutex> hold(feed->box->lock);
          feed->box->icy = true;
        }
        if (feed->streamStart) gst_pad_send_event(feed->demuxSink, std::exchange(feed->streamStart, nullptr));
        break;
      }
      default:
        break;
    }
    if (feed->demuxSink) gst_pad_send_event(feed->demuxSink, gst_event_ref(event));
    return GST_PAD_PROBE_OK;
  }

  // The demuxer's output goes nowhere: its tags are read and everything is dropped.
  static void OnDemuxPad(GstElement*, GstPad* pad, gpointer box) {
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM),
                      OnDemuxOutput, box, nullptr);
  }

  static GstPadProbeReturn OnDemuxOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
      GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
      GstTagList* tags = nullptr;
      gchar* title = nullptr;
      if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
        gst_event_parse_tag(event, &tags);
        if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &title)) {
          auto* box = static_cast<Box*>(data);
          const std::lock_guard<std::mutex> hold(box->lock);
          box->title = Utf16Of(title);
        }
        g_free(title);
      }
    }
    return GST_PAD_PROBE_DROP;
  }
};

GstNetworkStream::GstNetworkStream(GstElement* playbin, GstBus* bus, QString shownName)
    : m_playbin(playbin), m_bus(bus), m_shownName(std::move(shownName)),
      m_tap(std::make_unique<TitleTap>()) {
  m_sourceSetup = g_signal_connect(m_playbin, "source-setup", G_CALLBACK(TitleTap::OnSourceSetup),
                                   m_tap.get());
}

GstNetworkStream::~GstNetworkStream() {
  // The device has stopped the pipeline: no source is made or read any more.
  g_signal_handler_disconnect(m_playbin, m_sourceSetup);
}

void GstNetworkStream::TakeTags(GstMessage* message) {
  GstTagList* tags = nullptr;
  gst_message_parse_tag(message, &tags);
  gchar* value = nullptr;
  if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &value)) m_title = Utf16Of(value);
  g_free(std::exchange(value, nullptr));
  // Icecast and Shoutcast servers send the station's name as icy-name, which arrives as this.
  if (gst_tag_list_get_string(tags, GST_TAG_ORGANIZATION, &value)) m_station = Utf16Of(value);
  g_free(value);
  gst_tag_list_unref(tags);
}

void GstNetworkStream::TakeHttpHeaders(GstMessage* message) {
  const GstStructure* structure = gst_message_get_structure(message);
  if (m_headersSeen || !structure || !gst_structure_has_name(structure, "http-headers")) return;
  GstStructure* response = nullptr;
  if (!gst_structure_get(structure, "response-headers", GST_TYPE_STRUCTURE, &response, nullptr) ||
      !response)
    return;
  m_headersSeen = true;
  const QByteArray type = HeaderValue(response, "Content-Type");
  const bool songFile = type.startsWith("audio/") || type.startsWith("application/octet-stream");
  m_rangesRefused = songFile && !HeaderValue(response, "Accept-Ranges").contains("bytes");
  gst_structure_free(response);
}

void GstNetworkStream::TakeBuffering(GstMessage* message, bool playing) {
  gint percent = 100;
  gst_message_parse_buffering(message, &percent);
  const bool filling = percent < 100;
  if (filling == m_buffering) return;
  m_buffering = filling;
  // Playing is held while the buffer fills and goes on once it is full, as GStreamer asks of
  // streams that are not live in its sense (a station over HTTP is not).
  if (!playing || m_reconnecting || m_disconnected) return;
  gst_element_set_state(m_playbin, filling ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

void GstNetworkStream::TakeAsyncDone(GstMessage* message) {
  // Ready again after a connection was made anew: it holds.
  if (m_reconnecting && GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin)) {
    m_reconnecting = false;
    m_reconnectTries = 0;
    qCInfo(lcMci).noquote() << "connected again to" << m_shownName;
  }
}

bool GstNetworkStream::LoseConnection(int64_t positionMs) {
  m_playedMs = positionMs;
  m_buffering = false;
  LetGo();
  if (m_reconnectTries >= kReconnectTries) {
    qCWarning(lcMci).noquote() << "gave up connecting again to" << m_shownName;
    m_reconnecting = false;
    m_reconnectAt = 0;
    return false;
  }
  const gint64 wait = kFirstReconnectWaitUs << m_reconnectTries;
  ++m_reconnectTries;
  m_reconnecting = true;
  m_reconnectAt = g_get_monotonic_time() + wait;
  qCWarning(lcMci).noquote() << "lost the connection to" << m_shownName << "- connecting again in"
                             << wait / 1000000 << "s";
  return true;
}

void GstNetworkStream::LetGo() {
  // NULL, not READY: the network source keeps no state of a failed connection for the next try.
  gst_element_set_state(m_playbin, GST_STATE_NULL);
  gst_bus_set_flushing(m_bus, TRUE);
  gst_bus_set_flushing(m_bus, FALSE);
}

void GstNetworkStream::ConnectAgainWhenDue(bool playing) {
  if (m_reconnectAt == 0 || g_get_monotonic_time() < m_reconnectAt) return;
  m_reconnectAt = 0;
  // A paused station stays let go of; play connects it.
  if (!playing) {
    m_disconnected = true;
    m_reconnecting = false;
    return;
  }
  gst_element_set_state(m_playbin, GST_STATE_PLAYING);
}

void GstNetworkStream::LetGoWhilePaused(int64_t positionMs) {
  m_playedMs = positionMs;
  m_buffering = m_reconnecting = false;
  m_reconnectAt = 0;
  m_reconnectTries = 0;
  m_disconnected = true;
  LetGo();
}

bool GstNetworkStream::Rejoin() {
  m_disconnected = false;
  // While the buffer fills, playing begins once it is full (TakeBuffering).
  return m_buffering || m_reconnecting;
}

StreamState GstNetworkStream::State(bool live, bool seekable, bool playing) {
  std::u16string title = m_title;
  {
    const std::lock_guard<std::mutex> hold(m_tap->box->lock);
    if (m_tap->box->icy) title = m_tap->box->title;
  }
  return {true, live, seekable, m_buffering && playing, m_reconnecting, m_station, std::move(title)};
}
