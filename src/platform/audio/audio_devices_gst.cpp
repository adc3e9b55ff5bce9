// Output devices from GStreamer's device monitor. The monitor is started once and kept running,
// so a query only copies its current list; a bus handler marks the snapshot stale whenever a
// device comes, goes or changes, and the next query takes a fresh one.
#include "platform/audio/audio_devices.h"
#include "platform/audio/audio_devices_gst.h"

#include <gst/gst.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct DeviceEntry {
  GstDevice* device = nullptr;  // owned reference
  std::u16string name;          // display name cut to 31 characters
  std::string sortKey;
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
    GList* devices = gst_device_monitor_get_devices(m_monitor);
    for (GList* it = devices; it; it = it->next) {
      DeviceEntry e;
      e.device = GST_DEVICE(it->data);  // takes over the list's reference
      gchar* display = gst_device_get_display_name(e.device);
      QString name = QString::fromUtf8(display ? display : "").left(31);
      if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);  // no half characters
      e.name = name.toStdU16String();
      g_free(display);
      // The system's default output comes first, so device 0 is where sound goes anyway; then
      // by name, ties broken by the device's properties, so the numbering does not depend on
      // the order in which providers happened to report.
      gboolean isDefault = FALSE;
      GstStructure* props = gst_device_get_properties(e.device);
      if (props) gst_structure_get_boolean(props, "is-default", &isDefault);
      QByteArray key = (isDefault ? "0" : "1") + QString::fromStdU16String(e.name).toUtf8();
      if (props) {
        gchar* text = gst_structure_to_string(props);
        key += '\n';
        key += text;
        g_free(text);
        gst_structure_free(props);
      }
      e.sortKey = key.toStdString();
      m_entries.push_back(std::move(e));
    }
    g_list_free(devices);
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const DeviceEntry& a, const DeviceEntry& b) { return a.sortKey < b.sortKey; });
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
