/*
 * Passes the end of audio and of a text to the functions set, ignoring other notices.
 */
#include "speech/morv_sapi4_notify.h"

void CMorvNotify::AudioStart(uint64_t) {}

void CMorvNotify::AudioStop(uint64_t) {
  if (m_doneCallback) m_doneCallback();
}

void CMorvNotify::TextEnded(uint64_t) {
  if (m_endListener) m_endListener();
}

void CMorvBufNotify::TextDataStarted(uint64_t) {}

void CMorvBufNotify::TextDataDone(uint64_t) {}
