// Another way out for eSpeak NG's texts: while a screen reader runs, texts meant for the default
// output go through the desktop's speech service instead, where one arbiter orders the screen
// reader's voice and ours. The program's relay is the speech service's eSpeak NG module
// (platform/sapi5/speechd_relay.h). UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The voice a relayed text is spoken with, in eSpeak NG's own terms.
struct EspeakRelayVoice {
  std::string identifier;  // eSpeak NG's voice file, e.g. "sit/cmn-Latn-pinyin"
  std::string name;        // eSpeak NG's voice name, e.g. "Chinese (Mandarin, latin as Pinyin)"
  uint32_t wordsPerMinute = 175;
  uint32_t pitch = 50;     // 0..100
  uint32_t volume = 100;   // 0..200
  bool operator==(const EspeakRelayVoice&) const = default;
};

class EspeakRelay {
public:
  virtual ~EspeakRelay() = default;
  // Whether texts for the default output go through the relay now (a screen reader runs).
  virtual bool Active() const = 0;
  // Speaks the text (UTF-8, plain text); passing marks a lyric line, dropped rather than queued
  // while anything else speaks, else it is a status text. False when the relay cannot take it:
  // the text is then spoken on eSpeak NG's own output. A text taken while the connection is
  // being opened waits for it, and is handed back (textRefused) should it fail.
  virtual bool Speak(const std::string& utf8, const EspeakRelayVoice& voice, bool passing) = 0;
  // Stops and drops what the relay still speaks of ours / halts and continues it.
  virtual void Cancel() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Whether a text it took is still waiting or being spoken (its end not yet heard).
  virtual bool Speaking() const = 0;
  // textEnded: a text it took has ended (spoken, cancelled or dropped). readerStarted: a screen
  // reader has just started, so speech on the default output must leave it now. textRefused: a
  // text it took cannot be relayed after all (no service answered), to be spoken on the own
  // output. Empty functions stop the calls.
  struct Listeners {
    std::function<void()> textEnded;
    std::function<void()> readerStarted;
    std::function<void(const std::string& utf8, bool passing)> textRefused;
  };
  virtual void SetListeners(Listeners listeners) = 0;
  // Whether the player speaks now: while it does, a screen reader that starts is looked for
  // closely; at rest nothing is looked at.
  virtual void SetPlayerSpeaking(bool speaking) = 0;
};
