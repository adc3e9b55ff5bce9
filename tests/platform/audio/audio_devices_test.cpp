// The output device list over a device provider registered by the test, which reports every sink
// twice as GStreamer's two providers do on PipeWire: one entry per sink, numbered in a stable
// order, names cut to 31 characters, a device added later, speech routed to a listed device, and
// no device watched while speech plays to the default output and nobody asked for the list.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QString>

#include <atomic>

#include "platform/audio/audio_devices.h"
#include "platform/audio/audio_devices_gst.h"
#include "platform/audio/speech_output.h"

namespace {

std::atomic<int> g_elementsMade{0};

// A device whose element is a fakesink.
struct FakeDevice {
  GstDevice parent;
};
struct FakeDeviceClass {
  GstDeviceClass parent_class;
};
G_DEFINE_TYPE(FakeDevice, fake_device, GST_TYPE_DEVICE)

GstElement* FakeDeviceCreateElement(GstDevice*, const gchar* name) {
  ++g_elementsMade;
  GstElement* sink = gst_element_factory_make("fakesink", name);
  g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}
void fake_device_class_init(FakeDeviceClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = FakeDeviceCreateElement;
}
void fake_device_init(FakeDevice*) {}

// A device as PulseAudio's provider reports a sink (it knows whether it is the default), or, with
// pipewireCopy, as PipeWire's provider reports the same sink (it does not say).
GstDevice* NewDevice(const char* name, bool isDefault = false, bool pipewireCopy = false) {
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-raw");
  GstStructure* props = gst_structure_new("properties", "node.name", G_TYPE_STRING, name,
                                          nullptr);
  if (!pipewireCopy) gst_structure_set(props, "is-default", G_TYPE_BOOLEAN, isDefault, nullptr);
  GstDevice* device = GST_DEVICE(g_object_new(fake_device_get_type(), "display-name", name,
                                              "device-class", "Audio/Sink", "caps", caps,
                                              "properties", props, nullptr));
  gst_caps_unref(caps);
  gst_structure_free(props);
  return device;
}

// Both copies of a sink, the PipeWire copy first as a device monitor may list them.
void AddSink(GstDeviceProvider* provider, const char* name, bool isDefault = false) {
  gst_device_provider_device_add(provider, NewDevice(name, isDefault, true));
  gst_device_provider_device_add(provider, NewDevice(name, isDefault));
}

struct FakeProvider {
  GstDeviceProvider parent;
};
struct FakeProviderClass {
  GstDeviceProviderClass parent_class;
};
G_DEFINE_TYPE(FakeProvider, fake_provider, GST_TYPE_DEVICE_PROVIDER)

GstDeviceProvider* g_provider = nullptr;

gboolean FakeProviderStart(GstDeviceProvider* provider) {
  g_provider = provider;
  // Reported out of name order on purpose, every sink twice as on PipeWire.
  for (const char* name : {"Zeta speakers", "Analog output of the docking station, rear panel",
                           "Alpha headphones"})
    AddSink(provider, name);
  AddSink(provider, "Yankee default output", true);
  return TRUE;
}
void fake_provider_class_init(FakeProviderClass* klass) {
  GST_DEVICE_PROVIDER_CLASS(klass)->start = FakeProviderStart;
  gst_device_provider_class_set_static_metadata(GST_DEVICE_PROVIDER_CLASS(klass), "Test outputs",
                                                "Sink/Audio", "Outputs made by the test", "XQ");
}
void fake_provider_init(FakeProvider*) {}

std::u16string Name(unsigned index) {
  AudioDeviceInfo info;
  return QueryAudioDevice(index, &info) ? info.name : u"(none)";
}

class AudioDevicesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(gst_device_provider_register(nullptr, "xqtestoutputs", GST_RANK_PRIMARY,
                                             fake_provider_get_type()));
  }
};

TEST_F(AudioDevicesTest, EachSinkIsNumberedOnceDefaultFirstThenByNameWithShortNames) {
  EXPECT_EQ(Name(0), u"Yankee default output");
  EXPECT_EQ(Name(1), u"Alpha headphones");
  EXPECT_EQ(Name(2), u"Analog output of the docking st");
  EXPECT_EQ(Name(2).size(), 31u);
  EXPECT_EQ(Name(3), u"Zeta speakers");
  EXPECT_FALSE(QueryAudioDevice(4, nullptr));
  EXPECT_EQ(Name(1), u"Alpha headphones") << "asked again, the same numbering";
}

TEST_F(AudioDevicesTest, ADeviceAddedLaterIsListedAtItsPlace) {
  ASSERT_TRUE(QueryAudioDevice(3, nullptr));
  ASSERT_NE(g_provider, nullptr);
  AddSink(g_provider, "Monitor speakers");
  EXPECT_EQ(Name(3), u"Monitor speakers");
  EXPECT_EQ(Name(4), u"Zeta speakers");
  EXPECT_FALSE(QueryAudioDevice(5, nullptr));
}

TEST_F(AudioDevicesTest, SpeechOnTheDefaultOutputWatchesNoDevicesUntilTheListIsAskedFor) {
  SpeechOutput out(22050);
  EXPECT_TRUE(out.SetDevice(0));
  EXPECT_EQ(g_provider, nullptr) << "the default output started the device providers";
  EXPECT_FALSE(AudioDeviceListStarted());
  EXPECT_EQ(Name(0), u"Yankee default output");
  EXPECT_NE(g_provider, nullptr);
  EXPECT_TRUE(AudioDeviceListStarted());
}

TEST_F(AudioDevicesTest, SpeechPlaysOnTheChosenDevicesOwnElement) {
  qunsetenv("XQPLAYER_SPEECH_SINK");
  SpeechOutput out(22050);
  const int before = g_elementsMade;
  EXPECT_TRUE(out.SetDevice(1));
  EXPECT_EQ(g_elementsMade, before + 1);
  EXPECT_TRUE(out.SetDevice(1)) << "the same device again keeps its pipeline";
  EXPECT_EQ(g_elementsMade, before + 1);
  EXPECT_FALSE(out.SetDevice(9));
  qputenv("XQPLAYER_SPEECH_SINK", "fakesink sync=true");
}

}  // namespace
