// The real sound device over one playbin per open song. Nothing else runs on a thread of ours (the
// audio channel may run Open on its own, see mci_channel.h): every call first drains the
// pipeline's bus, so the end of a song, a stream error, a station's new title or a lost
// connection is noticed on the next command (the player polls while a song plays). Addresses are
// played by GStreamer's own network sources; nothing here speaks HTTP.
#include "platform/mci/sound_device_gst.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <gst/audio/gstaudiobasesink.h>
#include <gst/audio/gstaudiodecoder.h>
#include <gst/audio/streamvolume.h>
#include <gst/gst.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/mci/mci_log.h"
#include "platform/mci/network_stream_gst.h"
#include "platform/mci/sink_seek_watch.h"
#include "platform/mci/song_address.h"

Q_LOGGING_CATEGORY(lcMci, "xqplayer.mci")

namespace {

// playbin's GstPlayFlags: render audio only. The volume is the sink's own or an element of ours
// in the sink bin: playbin's software volume (flag 0x10) leaves each pipeline's converter bin
// alive after the pipeline is gone, some 4 kB for every song played.
constexpr guint kPlayFlagAudio = 0x02;

// What the decoder and the default sink are given: decoded audio in 200 ms buffers (an MP3 frame is
// 26 ms), and an 800 ms sink buffer the sound server is asked to refill in 200 ms steps
// (GStreamer's defaults: 200 ms in 10 ms steps), one decoded buffer a step. Every step wakes both
// of the server's threads twice (its sink asks, the data comes), so the step sets what the song
// costs the server: with 200 ms it wakes about 21 times a second, as for a light player of its own
// output, half what 100 ms steps cost. Of the buffer the server holds 200 ms at its sink; pause and
// stop cork or flush the stream at once, and the end is reported when the last sample has played.
// The volume is the server's (applied at once) wherever the sink has one. Only the default sink is
// tuned: a sink named in XQPLAYER_AUDIO_SINK plays as described there.
constexpr gint64 kDecodedBufferNs = 200 * GST_MSECOND;
constexpr gint64 kSinkBufferUs = 800 * 1000;
constexpr gint64 kSinkRefillUs = 200 * 1000;

// How long a seek may wait for the pipeline to stand at the new position.
constexpr GstClockTime kSeekDeadline = 2 * GST_SECOND;

// PulseAudio's stream clock, which its GStreamer sink hands the pipeline, goes on counting while
// the stream stands (paused, or prerolled and not yet played) until the stream has played for
// about a second and the server's timing reports have settled. Played on, the sink then places
// the next samples as far into the stream as that clock ran: as much silence as the stand lasted
// is heard first, and the position stands meanwhile (a song paused at once after its start, as
// the last session's song is, stays silent for as long as it stood paused). A stream that stood
// longer than kStandToleranceUs before it had played kSettleUs is therefore opened afresh at its
// place before it plays on: a new stream's clock starts with it. A shorter stand costs no more
// than its own length of silence.
constexpr gint64 kSettleUs = 2 * G_USEC_PER_SEC;
constexpr gint64 kStandToleranceUs = 250 * 1000;
// The reopen's deadline: the audio channel's for a plain open.
constexpr int kReopenDeadlineMs = 2000;

// A seek whose stream ends before any sound, at least this far before the song's length, did not
// find its place: the song cannot seek. Nearer the end, a header's length a little long is the
// likelier reason, and the end is real.
constexpr int64_t kSeekEndSlackMs = 1000;

int64_t ToMs(gint64 ns) { return ns / GST_MSECOND; }

// MP3 is decoded by libmpg123 where GStreamer would pick libav's decoder of the same rank: the
// same sound, without mapping libav's codec, filter and format libraries and everything they
// link (some 30 MiB resident) for every MP3. A rank the user set in GST_PLUGIN_FEATURE_RANK
// stands.
void PreferMpg123ForMp3() {
  if (!qEnvironmentVariableIsEmpty("GST_PLUGIN_FEATURE_RANK")) return;
  GstRegistry* registry = gst_registry_get();
  GstPluginFeature* mpg123 = gst_registry_lookup_feature(registry, "mpg123audiodec");
  if (!mpg123) return;
  guint rival = 0;
  for (const char* name : {"avdec_mp3", "avdec_mp3float"}) {
    if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, name)) {
      rival = std::max(rival, gst_plugin_feature_get_rank(feature));
      gst_object_unref(feature);
    }
  }
  if (rival > 0 && gst_plugin_feature_get_rank(mpg123) <= rival)
    gst_plugin_feature_set_rank(mpg123, rival + 1);
  gst_object_unref(mpg123);
}

// The one element at the bottom of sink (sink itself when it is no bin), with a reference of its
// own; null when a bin on the way holds not exactly one sink.
GstElement* OnlySinkWithin(GstElement* sink) {
  if (sink) gst_object_ref(sink);
  while (sink && GST_IS_BIN(sink)) {
    GstElement* inner = nullptr;
    int count = 0;
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      if (++count == 1) inner = GST_ELEMENT(g_value_dup_object(&item));
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    gst_object_unref(sink);
    sink = nullptr;
    if (count == 1) sink = inner;
    else if (inner) gst_object_unref(inner);
  }
  return sink;
}

// The one element at the bottom of the audio sink (inside a bin such as autoaudiosink), or null
// when there is not exactly one. Asked for the position directly, it answers what playbin
// would, without playbin's walk through its sink bins on every tick.
GstElement* InnermostAudioSink(GstElement* playbin) {
  GstElement* sink = nullptr;
  g_object_get(playbin, "audio-sink", &sink, nullptr);
  GstElement* inner = OnlySinkWithin(sink);
  if (sink) gst_object_unref(sink);
  return inner;
}

// playbin's element-setup: every decoder it plugs hands on larger buffers (see kDecodedBufferNs).
void OnElementSetup(GstElement*, GstElement* element, gpointer) {
  if (GST_IS_AUDIO_DECODER(element)) g_object_set(element, "min-latency", kDecodedBufferNs, nullptr);
}

// autoaudiosink's child-added: the sink it picked keeps a larger buffer (see kSinkBufferUs).
void OnAutoSinkChild(GstChildProxy*, GObject* child, gchar*, gpointer) {
  if (GST_IS_AUDIO_BASE_SINK(child))
    g_object_set(child, "buffer-time", kSinkBufferUs, "latency-time", kSinkRefillUs, nullptr);
}

// The default sink, opened (READY picks and opens the real sink inside autoaudiosink) so that the
// caller can see whether it has a volume of its own. The song's stream carries no media role on
// purpose: both PulseAudio's stream-restore and WirePlumber would then keep its volume under the
// role, shared with every other program's music, and the player's volume keys would move theirs.
// Without one it is kept under the application's name, the player's own (speech has its own).
GstElement* MakeDefaultSink() {
  GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
  if (!sink) return nullptr;
  g_signal_connect(sink, "child-added", G_CALLBACK(OnAutoSinkChild), nullptr);
  gst_element_set_state(sink, GST_STATE_READY);
  return sink;
}

// True when the sink (or the one element inside it) has a volume of its own, as a sound server's
// sink has: playbin then sets that one instead of scaling every sample itself.
bool SinkHasVolume(GstElement* sink) {
  GstElement* inner = OnlySinkWithin(sink);
  // playsink asks for the property, not the interface.
  const bool has = inner && g_object_class_find_property(G_OBJECT_GET_CLASS(inner), "volume");
  if (inner) gst_object_unref(inner);
  return has;
}

class GstSoundDevice : public SoundDevice {
public:
  explicit GstSoundDevice(QByteArray sinkDescription) : m_sinkDescription(std::move(sinkDescription)) {}
  ~GstSoundDevice() override { Release(); }

  bool Open(const std::u16string& path, int deadlineMs) override;
  bool OpenMayWait() const override { return true; }
  OpenFailure LastOpenFailure() const override { return m_lastFailure; }
  StreamState Stream() override;
  bool IsOpen() override { return m_playbin != nullptr; }
  bool Close() override;
  bool Play() override;
  bool Pause() override;
  bool Resume() override;
  bool Seek(int64_t positionMs) override;
  std::optional<int64_t> PositionMs() override;
  std::optional<int64_t> LengthMs() override;
  std::optional<SoundMode> Mode() override;
  std::optional<int> Volume() override;
  bool SetVolume(int volume) override;

private:
  GstElement* MakeSink() const;
  // A bin of a volume element in front of sink (which it takes); the volume element goes to
  // *volume. Answers a fresh sink alone when the two cannot be joined.
  GstElement* AddVolumeElement(GstElement* sink, GstElement** volume) const;
  // Answers why the pipeline did not preroll in time, or an empty text when it did; the kind of
  // failure goes to m_lastFailure.
  QString WaitForPreroll(GstClockTime deadline);
  // Asks the stream whether it can seek at all (the SEEKING query); unsure counts as yes.
  bool StreamSaysSeekable() const;
  // A flushing seek to targetMs with the pipeline paused; false when it was refused or ended the
  // song at once far from its end.
  bool SeekPipeline(int64_t targetMs);
  // The song read anew from its start, standing stopped there: the way back to the start of a
  // song that cannot seek. A song that cannot be read again counts as played to its end.
  bool ReadFromStart();
  // After a seek that failed: the song back at positionMs (its start when it cannot go there)
  // and in the mode it had.
  void Restore(int64_t positionMs, SoundMode mode, bool atEnd);
  std::optional<int64_t> QueryLengthMs() const;
  // Sets PLAYING, opening the song afresh at its place first when its stream's clock ran while it
  // stood (see kSettleUs). False when the pipeline refused, or the song could not open again.
  bool StartPlaying();
  // The song stops moving (a pause, a seek, its end): its stand begins unless it stood already.
  void StopPlaying();
  bool Reopen();
  void DrainBus(bool dropEndOfStream = false);
  void ReachEnd();
  // A station's connection broke or ended: it is connected again later, or has ended.
  void LoseConnection();
  // Takes the length from the pipeline once it can tell it.
  void LearnLength();
  void Release();

  QByteArray m_sinkDescription;
  std::u16string m_path;  // the open song's
  GstElement* m_playbin = nullptr;
  GstBus* m_bus = nullptr;
  GstElement* m_positionSink = nullptr;  // asked for the position while playing; null: playbin
  GstElement* m_volumeElement = nullptr;  // the song's volume; null: none could be made
  std::unique_ptr<SinkSeekWatch> m_seekWatch;
  // False once the stream said it cannot seek or a seek ended it at once: seeks other than to the
  // start are then refused, and the start is reached by reading the song anew.
  bool m_canSeek = true;
  SoundMode m_mode = SoundMode::Stopped;
  bool m_atEnd = false;
  int64_t m_positionMs = 0;  // the last known position: kept when a query fails after a seek
  int64_t m_lengthMs = 0;
  // A CBR MP3 without a header tells its length only once it plays; until then the length
  // answers one beyond the position, so nothing but the real end reads as position == length.
  bool m_lengthKnown = false;
  int m_volume = 1000;
  gint64 m_playedUs = 0;       // how long the open stream has played, up to its last stand
  gint64 m_playingSince = 0;   // monotonic time of the last start; 0: standing
  gint64 m_standingSince = 0;  // monotonic time the current stand began
  OpenFailure m_lastFailure = OpenFailure::NoFailure;
  QString m_shownName;  // the song as logged: a path, or an address without its secrets
  // An address's stream; null for a local file. m_live: it had no length when it opened.
  std::unique_ptr<GstNetworkStream> m_net;
  bool m_live = false;
};

GstElement* GstSoundDevice::MakeSink() const {
  if (!m_sinkDescription.isEmpty()) {
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(m_sinkDescription.constData(), TRUE, &error);
    if (sink) return sink;
    qCWarning(lcMci) << "XQPLAYER_AUDIO_SINK is not a usable sink:"
                     << (error ? error->message : "unknown error") << "- using autoaudiosink";
    g_clear_error(&error);
  }
  return MakeDefaultSink();
}

GstElement* GstSoundDevice::AddVolumeElement(GstElement* sink, GstElement** volume) const {
  *volume = nullptr;
  GstElement* element = gst_element_factory_make("volume", nullptr);
  if (!element) return sink;
  GstElement* bin = gst_bin_new(nullptr);
  gst_bin_add_many(GST_BIN(bin), element, sink, nullptr);
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  const bool linked = gst_element_link(element, sink) &&
                      gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  if (!linked) {
    gst_object_unref(gst_object_ref_sink(bin));
    return MakeSink();
  }
  *volume = GST_ELEMENT(gst_object_ref(element));
  return bin;
}

bool GstSoundDevice::Open(const std::u16string& path, int deadlineMs) {
  if (m_playbin) return false;
  m_lastFailure = OpenFailure::NotPlayable;
  const QString text = QString::fromStdU16String(path);
  const bool address = IsSongAddress(text);
  m_shownName = ShownAddress(text);
  gchar* uri = nullptr;
  if (address) {
    // The address goes to playbin as it is, escaped where it is not yet.
    const QByteArray encoded = QUrl(text, QUrl::TolerantMode).toEncoded();
    if (encoded.isEmpty() || !gst_uri_is_valid(encoded.constData())) {
      qCWarning(lcMci).noquote() << "not a valid address:" << m_shownName;
      return false;
    }
    uri = g_strdup(encoded.constData());
  } else {
    const QByteArray localPath = QFile::encodeName(text);
    // Only regular files: a FIFO or a device would block the reader past any deadline.
    if (localPath.isEmpty() || !g_file_test(localPath.constData(), G_FILE_TEST_IS_REGULAR)) {
      const bool exists = !localPath.isEmpty() && g_file_test(localPath.constData(), G_FILE_TEST_EXISTS);
      qCWarning(lcMci).noquote() << "cannot play" << localPath << "-"
                                 << (exists ? "not a regular file" : "no such file");
      return false;
    }
    // GStreamer's own conversion escapes every character a URI gives meaning to (#, %, ?,
    // spaces) and makes a relative path absolute.
    GError* error = nullptr;
    uri = gst_filename_to_uri(localPath.constData(), &error);
    if (!uri) {
      qCWarning(lcMci) << "cannot make a URI of" << localPath << (error ? error->message : "");
      g_clear_error(&error);
      return false;
    }
  }
  m_playbin = gst_element_factory_make("playbin", nullptr);
  if (!m_playbin) {
    qCWarning(lcMci) << "GStreamer has no playbin";
    g_free(uri);
    return false;
  }
  m_bus = gst_element_get_bus(m_playbin);
  if (address) m_net = std::make_unique<GstNetworkStream>(m_playbin, m_bus, m_shownName);
  // The volume is the sink's own where it has one (a sound server's, applied at once), else an
  // element of ours in front of it; never playbin's software volume (see kPlayFlagAudio).
  GstElement* sink = MakeSink();
  if (sink && !SinkHasVolume(sink)) sink = AddVolumeElement(sink, &m_volumeElement);
  m_seekWatch = std::make_unique<SinkSeekWatch>(sink);
  g_signal_connect(m_playbin, "element-setup", G_CALLBACK(OnElementSetup), nullptr);
  g_object_set(m_playbin, "uri", uri, "flags", kPlayFlagAudio, "audio-sink", sink, nullptr);
  g_free(uri);

  const GstClockTime deadline = static_cast<GstClockTime>(std::max(deadlineMs, 0)) * GST_MSECOND;
  QString failure = WaitForPreroll(deadline);
  const std::optional<int64_t> length = failure.isEmpty() ? QueryLengthMs() : std::nullopt;
  gint audioStreams = 0;
  g_object_get(m_playbin, "n-audio", &audioStreams, nullptr);
  if (failure.isEmpty() && audioStreams <= 0) failure = QStringLiteral("it holds no audio stream");
  if (!failure.isEmpty()) {
    qCWarning(lcMci).noquote() << "cannot play" << m_shownName << "-" << failure;
    const OpenFailure kind = m_lastFailure == OpenFailure::NoFailure ? OpenFailure::NotPlayable
                                                                     : m_lastFailure;
    Release();
    m_lastFailure = kind;
    return false;
  }
  m_lastFailure = OpenFailure::NoFailure;
  m_live = m_net && !length;
  m_canSeek = StreamSaysSeekable() && !m_live && !(m_net && m_net->RangesRefused());
  m_mode = SoundMode::Stopped;
  m_atEnd = false;
  m_positionMs = 0;
  m_lengthMs = length.value_or(0);
  m_lengthKnown = length.has_value();
  m_volume = 1000;
  m_path = path;
  m_playedUs = 0;
  m_playingSince = 0;
  m_standingSince = g_get_monotonic_time();
  m_positionSink = InnermostAudioSink(m_playbin);
  DrainBus(true);  // what prerolling left there
  return true;
}

// Brings the pipeline to PAUSED. GStreamer's own words for an error are the reason given.
QString GstSoundDevice::WaitForPreroll(GstClockTime deadline) {
  const QString late = QStringLiteral("not ready within %1 ms").arg(deadline / GST_MSECOND);
  m_lastFailure = OpenFailure::NoFailure;
  const GstStateChangeReturn change = gst_element_set_state(m_playbin, GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_SUCCESS) return {};
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(deadline / GST_USECOND);
  // A failed change has posted its error on the bus: a short look finds it.
  for (bool failed = change == GST_STATE_CHANGE_FAILURE;;) {
    const gint64 left = failed ? 0 : end - g_get_monotonic_time();
    if (left <= 0 && !failed) {
      m_lastFailure = OpenFailure::TimedOut;
      return late;
    }
    // A station's name and title, how full its buffer is and its server's answer come before it
    // is ready: kept.
    GstMessage* message = gst_bus_timed_pop_filtered(
        m_bus, static_cast<GstClockTime>(left) * GST_USECOND,
        static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_TAG |
                                    GST_MESSAGE_BUFFERING | GST_MESSAGE_ELEMENT));
    if (!message) {
      if (!failed) m_lastFailure = OpenFailure::TimedOut;
      return failed ? QStringLiteral("the pipeline refused to start") : late;
    }
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin);
    QString reason;
    if (type == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      reason = QString::fromUtf8(error ? error->message : "an unknown error");
      m_lastFailure = FailureOf(message, error, m_net != nullptr);
      g_clear_error(&error);
    } else if (m_net && type == GST_MESSAGE_TAG) {
      m_net->TakeTags(message);
    } else if (m_net && type == GST_MESSAGE_BUFFERING) {
      m_net->TakeBuffering(message, false);
    } else if (m_net && type == GST_MESSAGE_ELEMENT) {
      m_net->TakeHttpHeaders(message);
    }
    gst_message_unref(message);
    if (type == GST_MESSAGE_ERROR) return reason;
    if (fromPipeline && !failed) return {};
  }
}

bool GstSoundDevice::StreamSaysSeekable() const {
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  gboolean seekable = TRUE;
  if (gst_element_query(m_playbin, query)) gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  gst_query_unref(query);
  return seekable;
}

std::optional<int64_t> GstSoundDevice::QueryLengthMs() const {
  gint64 duration = 0;
  if (!gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &duration) || duration < 0)
    return std::nullopt;
  return ToMs(duration);
}

void GstSoundDevice::DrainBus(bool dropEndOfStream) {
  if (!m_bus) return;
  while (GstMessage* message = gst_bus_pop(m_bus)) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        // A station has no end of its own: its stream ending is a connection lost.
        if (dropEndOfStream || (m_net && m_net->WaitsToConnect())) break;
        if (m_live) LoseConnection();
        else ReachEnd();
        break;
      case GST_MESSAGE_ERROR: {
        // A stream that breaks while open cannot play on: it counts as played to its end, so the
        // player moves on instead of waiting for an end that never comes. A station is
        // connected again first.
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        qCWarning(lcMci).noquote() << "playback of" << m_shownName
                                   << "failed:" << (error ? error->message : "");
        g_clear_error(&error);
        if (m_live && !m_atEnd) {
          if (!m_net->WaitsToConnect()) LoseConnection();  // else a further report of the same loss
        } else {
          ReachEnd();
        }
        break;
      }
      // A file's tags are read by the tag reader, with the rest.
      case GST_MESSAGE_TAG:
        if (m_net) m_net->TakeTags(message);
        break;
      case GST_MESSAGE_BUFFERING:
        if (m_net) m_net->TakeBuffering(message, m_mode == SoundMode::Playing && !m_atEnd);
        break;
      case GST_MESSAGE_ASYNC_DONE:
        if (m_net) m_net->TakeAsyncDone(message);
        break;
      case GST_MESSAGE_CLOCK_LOST:
        // The audio sink's clock went away (a sound server restarted): PAUSED and back to
        // PLAYING makes the pipeline pick a new one.
        if (m_mode == SoundMode::Playing) {
          gst_element_set_state(m_playbin, GST_STATE_PAUSED);
          gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        }
        break;
      case GST_MESSAGE_DURATION_CHANGED:
        if (!m_atEnd) LearnLength();
        break;
      default:
        break;
    }
    gst_message_unref(message);
  }
  if (m_net && m_playbin) m_net->ConnectAgainWhenDue(m_mode == SoundMode::Playing);
}

StreamState GstSoundDevice::Stream() {
  DrainBus();
  if (!m_playbin || !m_net) return {};
  return m_net->State(m_live, m_canSeek, m_mode == SoundMode::Playing);
}

void GstSoundDevice::LoseConnection() {
  if (!m_net->LoseConnection(m_positionMs)) ReachEnd();
}

void GstSoundDevice::ReachEnd() {
  if (m_atEnd) return;
  // The end reads as position == length, character for character, whatever the last query said.
  gint64 position = 0;
  if (gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position) && position > 0)
    m_lengthMs = std::max(m_lengthMs, ToMs(position));
  if (!m_lengthKnown) m_lengthMs = std::max(m_lengthMs, m_positionMs);
  m_lengthKnown = true;
  m_atEnd = true;
  m_mode = SoundMode::Stopped;
  m_positionMs = m_lengthMs;
  StopPlaying();
  // A station that ended stays let go of: PAUSED would connect it again.
  if (m_live) m_net->LetGo();
  else gst_element_set_state(m_playbin, GST_STATE_PAUSED);
}

void GstSoundDevice::Release() {
  if (m_playbin) gst_element_set_state(m_playbin, GST_STATE_NULL);
  m_net.reset();
  m_seekWatch.reset();
  if (m_positionSink) gst_object_unref(m_positionSink);
  if (m_volumeElement) gst_object_unref(m_volumeElement);
  if (m_bus) gst_object_unref(m_bus);
  if (m_playbin) gst_object_unref(m_playbin);
  m_positionSink = nullptr;
  m_volumeElement = nullptr;
  m_bus = nullptr;
  m_playbin = nullptr;
  m_live = false;
}

bool GstSoundDevice::Close() {
  if (!m_playbin) return false;
  Release();
  return true;
}

bool GstSoundDevice::StartPlaying() {
  const gint64 now = g_get_monotonic_time();
  // An address is not opened afresh here: that would wait on the network (a station lets go of
  // its connection when it stands anyway).
  if (!m_net && m_playingSince == 0 && m_playedUs < kSettleUs &&
      now - m_standingSince > kStandToleranceUs && !Reopen())
    return false;
  if (gst_element_set_state(m_playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
  if (m_playingSince == 0) m_playingSince = g_get_monotonic_time();
  m_mode = SoundMode::Playing;
  return true;
}

void GstSoundDevice::StopPlaying() {
  if (m_playingSince == 0) return;
  const gint64 now = g_get_monotonic_time();
  m_playedUs += now - m_playingSince;
  m_playingSince = 0;
  m_standingSince = now;
}

bool GstSoundDevice::Reopen() {
  const std::u16string path = m_path;
  const int64_t positionMs = m_positionMs;
  const int volume = m_volume;
  Release();
  if (!Open(path, kReopenDeadlineMs)) {
    qCWarning(lcMci) << "the song could not open again to play on";
    return false;
  }
  if (positionMs > 0) Seek(positionMs);
  SetVolume(volume);
  return true;
}

bool GstSoundDevice::Play() {
  DrainBus();
  if (!m_playbin) return false;
  if (m_mode == SoundMode::Playing || m_atEnd) return true;
  if (m_net && m_net->Rejoin()) {
    m_mode = SoundMode::Playing;
    return true;
  }
  return StartPlaying();
}

bool GstSoundDevice::Pause() {
  DrainBus();
  if (!m_playbin) return false;
  if (m_mode != SoundMode::Playing) return true;
  PositionMs();
  if (m_live) {
    // A station paused would fill a buffer without end: it lets go of its connection instead.
    m_net->LetGoWhilePaused(m_positionMs);
  } else if (gst_element_set_state(m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    return false;
  }
  StopPlaying();
  m_mode = SoundMode::Paused;
  return true;
}

bool GstSoundDevice::Resume() {
  DrainBus();
  if (!m_playbin) return false;
  if (m_mode != SoundMode::Paused) return true;
  if (m_net && m_net->Rejoin()) {
    m_mode = SoundMode::Playing;
    return true;
  }
  return StartPlaying();
}

bool GstSoundDevice::Seek(int64_t positionMs) {
  DrainBus();
  if (m_playbin && m_live && m_atEnd) {
    // A station that ended starts again as it is played: live, connected anew.
    m_atEnd = false;
    m_lengthKnown = false;
    m_net->StartAgain();
    m_mode = SoundMode::Stopped;
    return true;
  }
  if (!m_playbin || m_live) return false;  // a station plays as it comes
  const int64_t target = m_lengthKnown ? std::clamp<int64_t>(positionMs, 0, m_lengthMs)
                                       : std::max<int64_t>(positionMs, 0);
  const bool toEnd = m_lengthKnown && target == m_lengthMs;
  // A song that cannot seek stays as it is, unless it goes to its start or its end.
  if (!m_canSeek && target != 0 && !toEnd) return false;
  const SoundMode modeBefore = m_mode;
  const bool atEndBefore = m_atEnd;
  const int64_t positionBefore = PositionMs().value_or(0);
  StopPlaying();
  gst_element_set_state(m_playbin, GST_STATE_PAUSED);
  m_mode = SoundMode::Stopped;
  if (toEnd) {
    // Standing at the end is the ended state; no need to ask the decoder for the last sample.
    m_atEnd = false;
    ReachEnd();
    return true;
  }
  if (!m_canSeek) return ReadFromStart();
  if (SeekPipeline(target)) {
    m_atEnd = false;
    // An end of stream still on the bus was posted before the seek and no longer holds.
    DrainBus(true);
    if (!m_atEnd) m_positionMs = target;
    return true;
  }
  m_canSeek = false;
  qCWarning(lcMci) << "the song cannot seek to" << target << "ms; it"
                   << (target == 0 ? "is read anew from its start" : "stays where it stood");
  if (target == 0) return ReadFromStart();
  Restore(positionBefore, modeBefore, atEndBefore);
  return false;
}

bool GstSoundDevice::SeekPipeline(int64_t targetMs) {
  // Standing paused first, so that nothing but what the seek sends reaches the watched sink.
  gst_element_get_state(m_playbin, nullptr, nullptr, kSeekDeadline);
  if (m_seekWatch) m_seekWatch->Arm();
  if (!gst_element_seek_simple(m_playbin, GST_FORMAT_TIME,
                               static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                               targetMs * GST_MSECOND)) {
    return false;
  }
  // A flushing seek makes the pipeline preroll again (on the end of stream when the seek found
  // nothing to play); get_state waits for that.
  gst_element_get_state(m_playbin, nullptr, nullptr, kSeekDeadline);
  const bool endedAtOnce = m_seekWatch && m_seekWatch->EndedBeforeSound();
  return !(endedAtOnce && m_lengthKnown && targetMs + kSeekEndSlackMs <= m_lengthMs);
}

bool GstSoundDevice::ReadFromStart() {
  // READY and back to PAUSED reads the file from its start without any seek.
  gst_element_set_state(m_playbin, GST_STATE_READY);
  gst_element_set_state(m_playbin, GST_STATE_PAUSED);
  GstState state = GST_STATE_NULL;
  const bool ready = gst_element_get_state(m_playbin, &state, nullptr, kSeekDeadline) ==
                         GST_STATE_CHANGE_SUCCESS &&
                     state == GST_STATE_PAUSED;
  DrainBus(true);  // what the song said before it was read anew
  m_mode = SoundMode::Stopped;
  m_atEnd = false;
  m_positionMs = 0;
  if (!ready) {
    qCWarning(lcMci) << "the song could not be read again from its start";
    ReachEnd();
  }
  return ready;
}

void GstSoundDevice::Restore(int64_t positionMs, SoundMode mode, bool atEnd) {
  if (atEnd) {
    m_atEnd = false;
    ReachEnd();
    return;
  }
  if (positionMs == 0 || !SeekPipeline(positionMs)) {
    if (!ReadFromStart()) return;
  } else {
    DrainBus(true);
    m_positionMs = positionMs;
  }
  if (mode == SoundMode::Playing &&
      gst_element_set_state(m_playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    mode = SoundMode::Paused;
  }
  if (mode == SoundMode::Playing) m_playingSince = g_get_monotonic_time();
  m_mode = mode;
}

std::optional<int64_t> GstSoundDevice::PositionMs() {
  DrainBus();
  if (!m_playbin) return std::nullopt;
  gint64 position = 0;
  if (m_live) {
    // How long the station has played, over every connection it needed.
    if (m_mode == SoundMode::Playing && !m_net->Reconnecting() && !m_atEnd &&
        gst_element_query_position(m_positionSink ? m_positionSink : m_playbin, GST_FORMAT_TIME,
                                   &position) &&
        position >= 0)
      m_positionMs = m_net->PlayedBeforeMs() + ToMs(position);
    return m_positionMs;
  }
  if (m_mode == SoundMode::Playing &&
      gst_element_query_position(m_positionSink ? m_positionSink : m_playbin, GST_FORMAT_TIME,
                                 &position) &&
      position >= 0) {
    // Only the end itself reads as position == length; a length estimated short (some MP3s) must
    // not end the song early.
    if (!m_lengthKnown) LearnLength();
    m_positionMs = m_lengthKnown ? std::min(ToMs(position), std::max<int64_t>(m_lengthMs - 1, 0))
                                 : ToMs(position);
  }
  return m_positionMs;
}

std::optional<int64_t> GstSoundDevice::LengthMs() {
  DrainBus();
  if (!m_playbin) return std::nullopt;
  if (!m_lengthKnown) LearnLength();
  return m_lengthKnown ? m_lengthMs : m_positionMs + 1;
}

void GstSoundDevice::LearnLength() {
  if (m_live) return;  // a station has none, whatever a stream's header once said
  if (const auto length = QueryLengthMs()) {
    m_lengthMs = *length;
    m_lengthKnown = true;
  }
}

std::optional<SoundMode> GstSoundDevice::Mode() {
  DrainBus();
  if (!m_playbin) return std::nullopt;
  return m_mode;
}

std::optional<int> GstSoundDevice::Volume() {
  DrainBus();
  if (!m_playbin) return std::nullopt;
  return m_volume;
}

bool GstSoundDevice::SetVolume(int volume) {
  DrainBus();
  if (!m_playbin) return false;
  m_volume = std::clamp(volume, 0, 1000);
  // The cubic scale follows loudness as heard, as a volume control should.
  if (m_volumeElement) {
    const double linear = gst_stream_volume_convert_volume(
        GST_STREAM_VOLUME_FORMAT_CUBIC, GST_STREAM_VOLUME_FORMAT_LINEAR, m_volume / 1000.0);
    g_object_set(m_volumeElement, "volume", linear, nullptr);
  } else {
    // The sink's own volume, which playbin sets for us.
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(m_playbin), GST_STREAM_VOLUME_FORMAT_CUBIC,
                                 m_volume / 1000.0);
  }
  return true;
}

}  // namespace

std::unique_ptr<SoundDevice> CreateGstSoundDevice() {
  gst_init(nullptr, nullptr);
  static const bool ranked = (PreferMpg123ForMp3(), true);
  (void)ranked;
  return std::make_unique<GstSoundDevice>(qgetenv("XQPLAYER_AUDIO_SINK").trimmed());
}
