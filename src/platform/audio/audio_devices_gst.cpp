// Output devices from GStreamer's device monitor. The monitor is started once and kept running,
// so a query only copies its current list; a bus handler marks the snapshot stale whenever a
// device comes, goes or changes, and the next query takes a fresh one. The snapshot lists each
// output once, the default first (see audio_device_order.h).
#include "platform/audio/audio_devices.h"
#include "platform/audio/audio_devices_gst.h"
#include "platform/audio/audio_device_order.h"

#include <gst/gst.h>

#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> s_listStarted{false};

struct DeviceEntry {
  GstDevice* device = nullptr;  // owned reference
  std::u16string name;          // display name cut to 31 characters
};

class DeviceList {
public:
  static DeviceList& Instance() {
    static DeviceList* s_list = new DeviceList;  // kept for the whole run, as the monitor is
    return *s_list;
  }

  bool Query(unsigned index, AudioDeviceInfo* info) {
    std::lock_guard lock(m_mutex);
    Refresh();
    if (index >= m_entries.size()) return false;
    if (info) info->name = m_entries[index].name;
    return true;
  }

  GstElement* MakeSink(unsigned index) {
    std::lock_guard lock(m_mutex);
    Refresh();
    if (index >= m_entries.size()) return nullptr;
    return gst_device_create_element(m_entries[index].device, nullptr);
  }

private:
  DeviceList() {
    s_listStarted = true;
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    m_monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(m_monitor, "Audio/Sink", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(m_monitor);
    gst_bus_set_sync_handler(bus, &DeviceList::OnBusMessage, this, nullptr);
    gst_object_unref(bus);
    // When the monitor cannot run, the first probe's answer is kept: probing again on every
    // query would cost every provider's start-up each time.
    gst_device_monitor_start(m_monitor);
  }

  static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* msg, gpointer self) {
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_DEVICE_ADDED:
      case GST_MESSAGE_DEVICE_REMOVED:
      case GST_MESSAGE_DEVICE_CHANGED:
        static_cast<DeviceList*>(self)->m_stale = true;
        break;
      default:
        break;
    }
    return GST_BUS_DROP;
  }

  void Refresh() {
    if (!m_stale.exchange(false)) return;
    for (DeviceEntry& e : m_entries) gst_object_unref(e.device);
    m_entries.clear();
    std::vector<ListedAudioDevice> listed;
    std::vector<GstDevice*> devices;
    GList* list = gst_device_monitor_get_devices(m_monitor);
    for (GList* it = list; it; it = it->next) {
      GstDevice* device = GST_DEVICE(it->data);  // takes over the list's reference
      devices.push_back(device);
      listed.push_back(Describe(device));
    }
    g_list_free(list);
    std::vector<bool> kept(devices.size());
    for (size_t i : OrderAudioDevices(listed)) {
      kept[i] = true;
      m_entries.push_back({devices[i], listed[i].name});
    }
    for (size_t i = 0; i < devices.size(); ++i)
      if (!kept[i]) gst_object_unref(devices[i]);
  }

  // What the order needs to know of a device: its name cut to 31 characters, the sink it plays
  // to and whether that is the default output.
  static ListedAudioDevice Describe(GstDevice* device) {
    ListedAudioDevice d;
    gchar* display = gst_device_get_display_name(device);
    QString name = QString::fromUtf8(display ? display : "").left(31);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);  // no half characters
    d.name = name.toStdU16String();
    g_free(display);
    if (GstStructure* props = gst_device_get_properties(device)) {
      gboolean isDefault = FALSE;
      d.knowsDefault = gst_structure_get_boolean(props, "is-default", &isDefault);
      d.isDefault = isDefault;
      // PipeWire names every node, also the sinks pipewire-pulse shows to PulseAudio clients.
      if (const gchar* node = gst_structure_get_string(props, "node.name")) d.sinkName = node;
      gchar* text = gst_structure_to_string(props);
      d.detail = text;
      g_free(text);
      gst_structure_free(props);
    }
    // PulseAudio's devices carry the sink's name as a property of their own.
    if (d.sinkName.empty() &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
      gchar* internal = nullptr;
      g_object_get(device, "internal-name", &internal, nullptr);
      if (internal) d.sinkName = internal;
      g_free(internal);
    }
    return d;
  }

  std::mutex m_mutex;
  GstDeviceMonitor* m_monitor = nullptr;
  std::atomic<bool> m_stale{true};
  std::vector<DeviceEntry> m_entries;
};

}  // namespace

bool QueryAudioDevice(unsigned index, AudioDeviceInfo* info) {
  return DeviceList::Instance().Query(index, info);
}

GstElement* MakeAudioDeviceSink(unsigned index) {
  return DeviceList::Instance().MakeSink(index);
}

bool AudioDeviceListStarted() { return s_listStarted; }
