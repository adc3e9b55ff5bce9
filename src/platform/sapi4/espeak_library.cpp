#include "platform/sapi4/espeak_library.h"

#include <espeak-ng/speak_lib.h>

#include <QLoggingCategory>

#include <cstring>

Q_LOGGING_CATEGORY(lcEspeak, "xqplayer.sapi4.espeak")

namespace {

thread_local const EspeakPcmSink* t_sink = nullptr;

int OnSynth(short* wav, int count, espeak_EVENT*) {
  if (!t_sink) return 0;
  if (wav && count > 0) return (*t_sink)(wav, size_t(count)) ? 0 : 1;
  return 0;
}

}  // namespace

// eSpeak NG makes an audio output of its own as it starts, through libpcaudio, whatever the
// output mode: libpcaudio tries it with a short stream on the sound server ("eSpeak",
// "Text-to-Speech"), at every start of the player. Here eSpeak NG only hands its sound over, and
// the player plays it, so this answers in libpcaudio's place (the program exports it, so it is
// found first) that there is no output device: eSpeak NG then opens none. Only its playback
// modes, never used here, would need one.
extern "C" __attribute__((visibility("default"))) void* create_audio_device_object(const char*,
                                                                                  const char*,
                                                                                  const char*) {
  return nullptr;
}

std::mutex& EspeakLock() {
  static std::mutex s_lock;
  return s_lock;
}

int EspeakSampleRate() {
  static const int s_rate = [] {
    std::lock_guard lock(EspeakLock());
    // Small chunks make the first sound come sooner; DONT_EXIT keeps a data error from ending
    // the process.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr,
                                       espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
      qCWarning(lcEspeak) << "eSpeak NG does not start:" << rate;
      return 0;
    }
    espeak_SetSynthCallback(&OnSynth);
    return rate;
  }();
  return s_rate;
}

const std::vector<EspeakVoiceEntry>& EspeakVoices() {
  static const std::vector<EspeakVoiceEntry> s_voices = [] {
    std::vector<EspeakVoiceEntry> voices;
    if (EspeakSampleRate() == 0) return voices;
    std::lock_guard lock(EspeakLock());
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (; list && *list; ++list) {
      const espeak_VOICE* v = *list;
      EspeakVoiceEntry e;
      e.name = v->name ? v->name : "";
      e.identifier = v->identifier ? v->identifier : "";
      // languages: repeated (priority byte, NUL-terminated tag), ended by a zero byte.
      for (const char* p = v->languages; p && *p; p += std::strlen(p + 1) + 2)
        e.languages.emplace_back(static_cast<unsigned char>(*p), std::string(p + 1));
      voices.push_back(std::move(e));
    }
    return voices;
  }();
  return s_voices;
}

bool EspeakSynthesise(const char* voice, int rate, int pitch, int volume, const std::string& utf8,
                      const EspeakPcmSink& sink) {
  // The voice is set again for every text: after some input eSpeak NG falls back from a voice
  // variant to its base voice (Pinyin Mandarin to plain Mandarin).
  if (espeak_SetVoiceByName(voice) != EE_OK) return false;
  espeak_SetParameter(espeakRATE, rate, 0);
  espeak_SetParameter(espeakPITCH, pitch, 0);
  espeak_SetParameter(espeakVOLUME, volume, 0);
  t_sink = &sink;
  // Plain text only (no espeakSSML, no espeakPHONEMES): lyric lines are spoken as written.
  const espeak_ERROR result = espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8, nullptr, nullptr);
  t_sink = nullptr;
  return result == EE_OK;
}
