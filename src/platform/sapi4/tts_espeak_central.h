// The objects of one open eSpeak NG mode: its audio destination, attributes and central.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/speech_output.h"
#include "platform/sapi4/espeak_relay.h"
#include "platform/sapi4/tts_objects.h"

class QObject;

// Owns the speech output pipeline; the output device is chosen here.
class EspeakAudioDest : public IAudioDest {
public:
  explicit EspeakAudioDest(int sampleRate) : m_output(sampleRate) {}
  TtsResult DeviceNumSet(unsigned index) override;
  SpeechOutput& Output() { return m_output; }
  // Whether speech comes out of the default output: device 0, or the output that
  // XQPLAYER_SPEECH_SINK names in its place.
  bool OnDefaultOutput() const;

private:
  SpeechOutput m_output;
  unsigned m_device = 0;
};

// eSpeak NG's own ranges; a Set clamps into them. Read by the worker before each text.
class EspeakAttributes : public ITtsAttributes {
public:
  static constexpr uint32_t kSpeedMin = 80, kSpeedMax = 450, kSpeedNormal = 175;  // words/minute
  static constexpr uint16_t kPitchMin = 0, kPitchMax = 100, kPitchNormal = 50;
  static constexpr uint32_t kVolumeMin = 0, kVolumeMax = 200, kVolumeNormal = 100;

  TtsResult SpeedGet(uint32_t* speed) override;
  TtsResult SpeedSet(uint32_t speed) override;
  TtsResult PitchGet(uint16_t* pitch) override;
  TtsResult PitchSet(uint16_t pitch) override;
  TtsResult VolumeGet(uint32_t* volume) override;
  TtsResult VolumeSet(uint32_t volume) override;

  std::atomic<uint32_t> speed{kSpeedNormal};
  std::atomic<uint32_t> pitch{kPitchNormal};
  std::atomic<uint32_t> volume{kVolumeNormal};
};

class EspeakCentral : public ITtsCentral {
public:
  static constexpr size_t kMaxQueuedTexts = 16;

  // relay (may be null) takes the texts for the default output while it is active.
  EspeakCentral(TtsModeInfo mode, std::shared_ptr<EspeakAudioDest> dest,
                std::shared_ptr<EspeakRelay> relay = nullptr);
  ~EspeakCentral() override;

  TtsResult QueryAttributes(ITtsAttributes** attributes) override;
  TtsResult Register(ITtsNotifySink* sink, uint32_t* key) override;
  TtsResult UnRegister(uint32_t key) override;
  // Queues the text for the synthesis thread; refused while kMaxQueuedTexts texts wait. While
  // the relay is active and speech would come out of the default output, the relay takes it.
  TtsResult TextData(const char16_t* text, uint32_t sizeBytes, ITtsBufNotifySink* sink,
                     uint32_t flags) override;
  TtsResult ModeGet(TtsModeInfo* info) override;
  TtsResult AudioReset() override;
  TtsResult AudioPause() override;
  TtsResult AudioResume() override;

private:
  struct Job {
    std::string utf8;
    uint64_t ticket = 0;
    ITtsBufNotifySink* sink = nullptr;
  };

  void RunWorker();
  void PostTextEvent(ITtsBufNotifySink* sink, bool started);
  void NotifySinks(bool started);

  const TtsModeInfo m_mode;
  std::shared_ptr<EspeakAudioDest> m_dest;
  std::shared_ptr<EspeakRelay> m_relay;
  bool m_relayed = false;  // UI thread: the relay may still speak a text of ours
  EspeakAttributes m_attributes;
  std::map<uint32_t, ITtsNotifySink*> m_sinks;  // UI thread
  uint32_t m_nextKey = 1;
  QObject* m_context = nullptr;  // UI thread: the worker's notifications land here

  std::mutex m_jobsMutex;
  std::condition_variable m_jobsCv;
  std::deque<Job> m_jobs;
  bool m_quit = false;
  std::thread m_worker;
};
