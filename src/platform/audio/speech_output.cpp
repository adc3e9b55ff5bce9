#include "platform/audio/speech_output.h"

#include "platform/audio/audio_devices.h"
#include "platform/audio/audio_devices_gst.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>

#include <chrono>

Q_LOGGING_CATEGORY(lcSpeechOutput, "xqplayer.audio.speech")

namespace {

// The sink named by XQPLAYER_SPEECH_SINK, with its unlinked pad ghosted as "sink".
GstElement* MakeOverrideSink(const QByteArray& description) {
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.constData(), TRUE, &error);
  if (error) {
    qCWarning(lcSpeechOutput) << "XQPLAYER_SPEECH_SINK:" << error->message;
    g_error_free(error);
    if (bin) gst_object_unref(bin);
    return nullptr;
  }
  return bin;
}

// The speech stream as the sound server sees it: the accessibility role, a name of its own and,
// on PulseAudio, a volume-restore entry of its own. PulseAudio's stream-restore module keys a
// stream by its role when it has one, so the role alone would share one stored volume with every
// other program's accessibility streams; without the role the speech shared the song's entry
// (the application's name). PipeWire's session manager keys by the role whatever else is set.
constexpr char kSpeechStreamName[] = "Speech";
constexpr char kSpeechRestoreId[] = "sink-input-by-application-id:xqplayer.speech";

// A sound-server sink: pulsesink, pipewiresink (both take "stream-properties").
bool IsServerSink(GstElement* element) {
  GParamSpec* spec =
      g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties");
  return spec && spec->value_type == GST_TYPE_STRUCTURE;
}

// Gives a sound-server sink the speech's stream properties; other elements are left as they are.
void TagSpeechStream(GstElement* element) {
  if (!IsServerSink(element)) return;
  const gchar* factory = GST_OBJECT_NAME(gst_element_get_factory(element));
  // PipeWire's own name for the role; pipewire-pulse turns "a11y" into it as well.
  const bool pipewire = factory && g_str_has_prefix(factory, "pipewire");
  GstStructure* props = gst_structure_new(
      "props", "media.role", G_TYPE_STRING, pipewire ? "Accessibility" : "a11y", "media.name",
      G_TYPE_STRING, kSpeechStreamName, "module-stream-restore.id", G_TYPE_STRING,
      kSpeechRestoreId, nullptr);
  g_object_set(element, "stream-properties", props, nullptr);
  gst_structure_free(props);
}

// Calls fn on element and, in a bin, on every element inside it.
template <typename Fn>
void ForEachElement(GstElement* element, Fn fn) {
  fn(element);
  if (!GST_IS_BIN(element)) return;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(element));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    fn(GST_ELEMENT(g_value_get_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

// A sink chosen only when the pipeline opens (autoaudiosink's) is tagged as it is added.
void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  TagSpeechStream(element);
}

// The stream's name as pulsesink takes it: from the title tag, sent ahead of every run.
GstEvent* SpeechTitleEvent() {
  GstTagList* tags = gst_tag_list_new(GST_TAG_TITLE, kSpeechStreamName, nullptr);
  gst_tag_list_set_scope(tags, GST_TAG_SCOPE_STREAM);
  return gst_event_new_tag(tags);
}

}  // namespace

SpeechOutput::SpeechOutput(int sampleRate) : m_rate(sampleRate > 0 ? sampleRate : 22050) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  m_context = new QObject;
}

SpeechOutput::~SpeechOutput() {
  {
    std::lock_guard lock(m_mutex);
    m_ticket++;
    DropPipelineLocked();  // joins GStreamer's threads: nothing posts after this
  }
  {
    std::lock_guard drain(m_drainMutex);
    m_drained = true;
  }
  m_drainCv.notify_all();
  delete m_context;  // discards queued notifications
}

void SpeechOutput::SetListener(std::function<void()> audioStarted,
                               std::function<void()> audioStopped) {
  m_audioStarted = std::move(audioStarted);
  m_audioStopped = std::move(audioStopped);
}

GstElement* SpeechOutput::BuildPipeline(unsigned index, GstElement** appsrcOut,
                                        bool* serverSinkOut) {
  // Device 0 is the default output: until something asks for the device list it is played to
  // as such, so the device monitor (its providers, its own connection to the sound server) starts
  // only when the user lists or moves between devices. Device 0 also stands for the default
  // output on a machine that lists no devices at all.
  const bool asDefault = index == 0 && !AudioDeviceListStarted();
  const bool listed = !asDefault && QueryAudioDevice(index, nullptr);
  if (!asDefault && !listed && !(index == 0 && !QueryAudioDevice(0, nullptr))) return nullptr;

  GstElement* sink = nullptr;
  const QByteArray override = qgetenv("XQPLAYER_SPEECH_SINK");
  if (!override.trimmed().isEmpty()) {
    sink = MakeOverrideSink(override);
  } else if (listed) {
    sink = MakeAudioDeviceSink(index);
  } else {
    sink = gst_element_factory_make("autoaudiosink", nullptr);
  }
  if (!sink) return nullptr;

  GstElement* pipeline = gst_pipeline_new("speech");
  g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(OnDeepElementAdded), nullptr);
  ForEachElement(sink, TagSpeechStream);
  GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  if (!appsrc || !convert || !resample) {
    for (GstElement* e : {appsrc, convert, resample, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    gst_object_unref(pipeline);
    return nullptr;
  }
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                      G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, m_rate,
                                      "channels", G_TYPE_INT, 1, nullptr);
  // No blocking inside push: the writer must never stall there while Reset waits for it. Write
  // keeps the queue within kMaxQueuedBytes itself, waiting outside the lock.
  g_object_set(appsrc, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
               "max-bytes", guint64(kMaxQueuedBytes), nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(pipeline), appsrc, convert, resample, sink, nullptr);
  if (!gst_element_link_many(appsrc, convert, resample, sink, nullptr)) {
    gst_object_unref(pipeline);
    return nullptr;
  }

  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  if (sinkPad) {
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
                      reinterpret_cast<GstPadProbeCallback>(&SpeechOutput::OnSinkBuffer), this,
                      nullptr);
    gst_object_unref(sinkPad);
  }
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(&SpeechOutput::OnBusMessage),
                           this, nullptr);
  gst_object_unref(bus);

  // READY opens the device, so a device that cannot be reached fails here and not mid-speech.
  if (gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return nullptr;
  }
  // Only a sound server's sink is named by the title tag; a file capture would store it.
  bool serverSink = false;
  ForEachElement(pipeline, [&](GstElement* e) { serverSink = serverSink || IsServerSink(e); });
  *appsrcOut = appsrc;
  *serverSinkOut = serverSink;
  return pipeline;
}

void SpeechOutput::DropPipelineLocked() {
  EndRunLocked();
  if (!m_pipeline) return;
  gst_element_set_state(m_pipeline, GST_STATE_NULL);
  gst_object_unref(m_pipeline);
  m_pipeline = nullptr;
  m_appsrc = nullptr;
}

bool SpeechOutput::SetDevice(unsigned index) {
  Reset();
  std::lock_guard lock(m_mutex);
  if (m_pipeline && m_hasDevice && m_device == index) return true;
  GstElement* appsrc = nullptr;
  bool serverSink = false;
  GstElement* pipeline = BuildPipeline(index, &appsrc, &serverSink);
  if (!pipeline) return false;
  DropPipelineLocked();
  m_pipeline = pipeline;
  m_appsrc = appsrc;
  m_serverSink = serverSink;
  m_hasDevice = true;
  m_device = index;
  return true;
}

uint64_t SpeechOutput::Reset() {
  uint64_t ticket;
  {
    std::lock_guard lock(m_mutex);
    ticket = ++m_ticket;
    EndRunLocked();
    m_paused = false;
  }
  // Taking the drain lock after the ticket changed makes sure a waiting writer sees it.
  { std::lock_guard drain(m_drainMutex); }
  m_drainCv.notify_all();
  return ticket;
}

void SpeechOutput::Pause() {
  std::lock_guard lock(m_mutex);
  m_paused = true;
  if (m_run != RunState::kIdle) gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
}

void SpeechOutput::Resume() {
  std::lock_guard lock(m_mutex);
  if (!m_paused) return;
  m_paused = false;
  if (m_run != RunState::kIdle) gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

void SpeechOutput::StartRunLocked() {
  const uint64_t session = ++m_session;
  m_bufferSeen = false;
  m_samplesWritten = 0;
  {
    std::lock_guard drain(m_drainMutex);
    m_drained = false;
  }
  m_activeSession = session;
  m_run = RunState::kRunning;
  gst_element_set_state(m_pipeline, m_paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
  // Goes out ahead of the run's first buffer: the stream is named for what it carries.
  if (m_serverSink) gst_element_send_event(m_appsrc, SpeechTitleEvent());
}

// Back to READY: flushes everything queued, stops the streaming thread and closes the sound
// server's stream, keeping the device.
void SpeechOutput::EndRunLocked() {
  if (m_run == RunState::kIdle) return;
  m_run = RunState::kIdle;
  const uint64_t session = m_activeSession.exchange(0);
  gst_element_set_state(m_pipeline, GST_STATE_READY);
  PostEnded(session);
}

bool SpeechOutput::Write(uint64_t ticket, const int16_t* samples, size_t count) {
  std::unique_lock lock(m_mutex);
  if (ticket != m_ticket || !m_pipeline) return false;
  if (m_run == RunState::kFinishing) {
    // The stream of the finished run has ended; a new run can only start once it has played.
    lock.unlock();
    {
      std::unique_lock drain(m_drainMutex);
      m_drainCv.wait(drain, [&] { return m_drained || ticket != m_ticket; });
    }
    lock.lock();
    if (ticket != m_ticket || !m_pipeline) return false;
    EndRunLocked();
  }
  if (m_run == RunState::kIdle) StartRunLocked();
  if (count == 0) return true;

  const gsize bytes = count * sizeof(int16_t);
  // A full queue drains as the sink plays (or not at all while paused); a Reset ends the wait.
  for (;;) {
    const uint64_t queued = gst_app_src_get_current_level_bytes(GST_APP_SRC(m_appsrc));
    if (queued == 0 || queued + bytes <= kMaxQueuedBytes) break;
    lock.unlock();
    {
      std::unique_lock drain(m_drainMutex);
      m_drainCv.wait_for(drain, std::chrono::milliseconds(10), [&] { return ticket != m_ticket; });
    }
    lock.lock();
    if (ticket != m_ticket || !m_pipeline || m_run != RunState::kRunning) return false;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  gst_buffer_fill(buffer, 0, samples, bytes);
  GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(m_samplesWritten, GST_SECOND, m_rate);
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, m_rate);
  m_samplesWritten += count;
  gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), buffer);  // takes the buffer
  return true;
}

uint64_t SpeechOutput::QueuedBytes() {
  std::lock_guard lock(m_mutex);
  return m_appsrc ? gst_app_src_get_current_level_bytes(GST_APP_SRC(m_appsrc)) : 0;
}

void SpeechOutput::Finish(uint64_t ticket) {
  std::lock_guard lock(m_mutex);
  if (ticket != m_ticket || m_run != RunState::kRunning) return;
  if (m_samplesWritten == 0) {
    // Nothing to play (a text with no sound): the run ends here, its stream closed at once.
    EndRunLocked();
    return;
  }
  m_run = RunState::kFinishing;
  gst_app_src_end_of_stream(GST_APP_SRC(m_appsrc));
}

// GStreamer's threads: only atomics, the drain lock and queued calls.
int SpeechOutput::OnBusMessage(GstBus*, GstMessage* msg, void* data) {
  auto* self = static_cast<SpeechOutput*>(data);
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(msg, &error, nullptr);
      qCWarning(lcSpeechOutput) << "speech output:" << (error ? error->message : "error");
      if (error) g_error_free(error);
      [[fallthrough]];
    }
    case GST_MESSAGE_EOS: {
      // Reported before a waiting writer is woken, so the end of this run is queued ahead of
      // the start of the next.
      if (const uint64_t session = self->m_activeSession.load()) {
        self->PostEnded(session);
        self->PostClose(session);
      }
      {
        std::lock_guard drain(self->m_drainMutex);
        self->m_drained = true;
      }
      self->m_drainCv.notify_all();
      break;
    }
    default:
      break;
  }
  return GST_BUS_DROP;
}

int SpeechOutput::OnSinkBuffer(GstPad*, GstPadProbeInfo*, void* data) {
  auto* self = static_cast<SpeechOutput*>(data);
  if (!self->m_bufferSeen.exchange(true)) {
    if (const uint64_t session = self->m_activeSession.load()) self->PostStarted(session);
  }
  return GST_PAD_PROBE_OK;
}

void SpeechOutput::PostStarted(uint64_t session) {
  QMetaObject::invokeMethod(m_context, [this, session] { DeliverStarted(session); },
                            Qt::QueuedConnection);
}

void SpeechOutput::PostClose(uint64_t session) {
  QMetaObject::invokeMethod(m_context, [this, session] { CloseFinishedRun(session); },
                            Qt::QueuedConnection);
}

// A run that has played out gives its stream back to the server at once (READY closes the
// stream, keeping the device), so a silent player costs the server nothing. A run that a later
// Write or Reset has ended already is left alone.
void SpeechOutput::CloseFinishedRun(uint64_t session) {
  std::lock_guard lock(m_mutex);
  if (m_run == RunState::kFinishing && m_activeSession == session) EndRunLocked();
}

void SpeechOutput::PostEnded(uint64_t session) {
  QMetaObject::invokeMethod(m_context, [this, session] { DeliverEnded(session); },
                            Qt::QueuedConnection);
}

// A run's start is queued when its first buffer reaches the sink, always ahead of its end, so
// every start delivered here is followed by its stop, even when the run is over by now.
void SpeechOutput::DeliverStarted(uint64_t session) {
  if (m_startedSession == session) return;
  m_startedSession = session;
  // A copy: the listener may replace itself (a new voice) while it runs.
  if (const auto started = m_audioStarted) started();
}

void SpeechOutput::DeliverEnded(uint64_t session) {
  if (m_startedSession != session) return;  // never started, or reported already
  m_startedSession = 0;
  if (const auto stopped = m_audioStopped) stopped();
}
