// Output devices from GStreamer's device providers of the desktop's sound services. The providers
// start at the first query and keep running, so a query only copies their current list; a bus
// handler marks the snapshot stale whenever a device comes, goes or changes, and the next query
// takes a fresh one. Only these providers are loaded: a device monitor filtered on "Audio/Sink"
// would load and start every provider that might list one (capture cards, JACK, OSS ...).
#include "platform/audio/audio_devices.h"
#include "platform/audio/audio_devices_gst.h"

#include <gst/gst.h>

#include <QString>

#include <algorithm>
#include <array>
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
    // The sound services a desktop plays through, as the automatic audio sink would pick them.
    static constexpr std::array kProviders = {"pulsedeviceprovider", "pipewiredeviceprovider",
                                              "alsadeviceprovider"};
    for (const char* name : kProviders) {
      GstDeviceProvider* provider = gst_device_provider_factory_get_by_name(name);
      if (!provider) continue;  // not installed
      GstBus* bus = gst_device_provider_get_bus(provider);
      gst_bus_set_sync_handler(bus, &DeviceList::OnBusMessage, this, nullptr);
      gst_object_unref(bus);
      // A provider that cannot start (its service is not running) lists nothing; it is not
      // probed again on every query, which would cost its start-up each time.
      if (gst_device_provider_start(provider)) m_providers.push_back(provider);
      else gst_object_unref(provider);
    }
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
    GList* devices = nullptr;
    for (GstDeviceProvider* provider : m_providers)
      devices = g_list_concat(devices, gst_device_provider_get_devices(provider));
    for (GList* it = devices; it; it = it->next) {
      if (!gst_device_has_classes(GST_DEVICE(it->data), "Audio/Sink")) {
        gst_object_unref(it->data);
        continue;
      }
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
  std::vector<GstDeviceProvider*> m_providers;  // started, kept for the whole run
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
