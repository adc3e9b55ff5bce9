// The two sinks an open mode of the older engine reports to: CMorvNotify calls the done callback
// when audio output stops; CMorvBufNotify takes the per-text notifications and does nothing.
#pragma once

#include <functional>

#include "platform/sapi4/tts_objects.h"
#include "speech/morv_sapi_base.h"

class CMorvNotify : public ITtsNotifySink {
public:
  void SetDoneCallback(SpeechDoneFn fn) { m_doneCallback = fn; }
  void SetEndListener(std::function<void()> listener) { m_endListener = std::move(listener); }

  void AudioStart(uint64_t timeStamp) override;
  // Calls the done callback, when one is set. It runs inside the notification: it may speak, but
  // must not select another voice (that would delete this sink).
  void AudioStop(uint64_t timeStamp) override;
  // Calls the engine's end listener.
  void TextEnded(uint64_t timeStamp) override;

private:
  SpeechDoneFn m_doneCallback = nullptr;
  std::function<void()> m_endListener;
};

class CMorvBufNotify : public ITtsBufNotifySink {
public:
  void TextDataStarted(uint64_t timeStamp) override;
  void TextDataDone(uint64_t timeStamp) override;
};
