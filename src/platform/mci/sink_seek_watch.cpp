/*
 * Tells from inside the pipeline whether audio data or the end of the stream passed a sink's pad.
 * The probe only ever raises two atomic flags; Arm lowers both, and EndedBeforeSound combines
 * them.
 */
#include "platform/mci/sink_seek_watch.h"

#include <gst/gst.h>

#include <atomic>

struct SinkSeekWatch::Flow {
  std::atomic<bool> sound{false};
  std::atomic<bool> ended{false};
};

namespace {

GstPadProbeReturn OnSinkFlow(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* flow = static_cast<SinkSeekWatch::Flow*>(data);
  // The probe type is a bit mask, so it is tested with &. Data counts as sound without a look at
  // its samples.
  if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
    flow->sound.store(true);
  } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info); event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
    flow->ended.store(true);
  }
  return GST_PAD_PROBE_OK;
}

void FreeFlow(gpointer data) { delete static_cast<SinkSeekWatch::Flow*>(data); }

}  // namespace

SinkSeekWatch::SinkSeekWatch(GstElement* sink) {
  m_pad = sink ? gst_element_get_static_pad(sink, "sink") : nullptr;
  if (!m_pad) return;
  m_flow = new Flow;
  m_probe = gst_pad_add_probe(
      m_pad,
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      OnSinkFlow, m_flow, FreeFlow);
  if (m_probe == 0) m_flow = nullptr;  // freed by GStreamer already
}

SinkSeekWatch::~SinkSeekWatch() {
  // Removing the probe has GStreamer call FreeFlow, so the flags are not deleted here; the pad
  // reference must last until then.
  if (m_pad && m_probe != 0) gst_pad_remove_probe(m_pad, m_probe);
  if (m_pad) gst_object_unref(m_pad);
}

void SinkSeekWatch::Arm() {
  if (!m_flow) return;
  m_flow->sound.store(false);
  m_flow->ended.store(false);
}

bool SinkSeekWatch::EndedBeforeSound() const {
  // The order of the loads matters: sound is raised before a later end of stream, so seeing ended
  // first means that sound is seen too. Read the other way round, a song ending between the loads
  // could look silent.
  return m_flow && m_flow->ended.load() && !m_flow->sound.load();
}
