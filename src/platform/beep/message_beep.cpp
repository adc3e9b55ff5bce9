#include "platform/beep/message_beep.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <canberra.h>

namespace {

// One context for the whole run. The sound plays on the sound server's side only while the
// context lives, so at exit a bell still sounding (the quit hotkey beeps last) is waited for.
class BellPlayer {
public:
  ~BellPlayer() {
    if (!m_context) return;
    QDeadlineTimer deadline(2000);
    int playing = 0;
    while (!deadline.hasExpired() && ca_context_playing(m_context, kBellId, &playing) == CA_SUCCESS &&
           playing)
      QThread::msleep(10);
    ca_context_destroy(m_context);
  }

  bool Play() {
    if (!m_context && !m_unavailable) {
      if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        m_unavailable = true;
      } else {
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Plumtone",
                                CA_PROP_APPLICATION_ID, "xqplayer", nullptr);
      }
    }
    return m_context && ca_context_play(m_context, kBellId, CA_PROP_EVENT_ID, "bell",
                                        CA_PROP_EVENT_DESCRIPTION, "Plumtone", nullptr) ==
                            CA_SUCCESS;
  }

private:
  static constexpr uint32_t kBellId = 1;
  ca_context* m_context = nullptr;
  bool m_unavailable = false;
};

}  // namespace

int MessageBeep(unsigned) {
  static BellPlayer player;
  if (!player.Play()) QApplication::beep();
  return 1;
}
