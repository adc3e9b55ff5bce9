#include "platform/beep/message_beep.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <canberra.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// libcanberra loads its sound driver as a module and unloads it when the context is destroyed.
// Its ALSA and OSS drivers play each sound on a detached thread of the module's own, which
// reports that it is done and only then unwinds: the module could be unmapped under that
// thread's last instructions. The driver modules loaded so far are made resident, so the code
// stays mapped until the process ends.
std::vector<std::string> LoadedSoundDrivers() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // The modules live in a folder named after the library's version: libcanberra-0.30/.
        if (info->dlpi_name && std::strstr(info->dlpi_name, "/libcanberra-0."))
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &drivers);
  return drivers;
}

void KeepSoundDriversLoaded() {
  for (const std::string& path : LoadedSoundDrivers())
    dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

class BellPlayer {
public:
  ~BellPlayer() { ShutDown(); }

  bool Play() {
    if (!m_context && !m_unavailable) {
      if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        m_unavailable = true;
      } else {
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Plumtone",
                                CA_PROP_APPLICATION_ID, "xqplayer", nullptr);
        // Opening loads the driver now, so it can be kept before any sound plays.
        ca_context_open(m_context);
        KeepSoundDriversLoaded();
      }
    }
    const bool played = m_context && ca_context_play(m_context, kBellId, CA_PROP_EVENT_ID, "bell",
                                                     CA_PROP_EVENT_DESCRIPTION, "Plumtone",
                                                     nullptr) == CA_SUCCESS;
    KeepSoundDriversLoaded();  // a driver chosen only at the first sound
    return played;
  }

  // The sound plays on the sound server's side only while the context lives, so a bell still
  // sounding (the quit hotkey beeps last) is waited for.
  void ShutDown() {
    m_unavailable = true;
    if (!m_context) return;
    QDeadlineTimer deadline(2000);
    int playing = 0;
    while (!deadline.hasExpired() && ca_context_playing(m_context, kBellId, &playing) == CA_SUCCESS &&
           playing)
      QThread::msleep(10);
    ca_context_destroy(m_context);
    m_context = nullptr;
    m_hadContext = true;
  }

  bool HadContext() const { return m_hadContext; }

private:
  static constexpr uint32_t kBellId = 1;
  ca_context* m_context = nullptr;
  bool m_unavailable = false;
  bool m_hadContext = false;
};

BellPlayer& Player() {
  static BellPlayer player;
  return player;
}

BellCounts s_bellCounts;

}  // namespace

int MessageBeep(unsigned) {
  if (Player().Play()) {
    ++s_bellCounts.eventSounds;
  } else {
    QApplication::beep();
    ++s_bellCounts.toolkitBeeps;
  }
  return 1;
}

BellCounts MessageBeepCounts() { return s_bellCounts; }

bool ShutDownMessageBeep() {
  Player().ShutDown();
  return Player().HadContext() && !LoadedSoundDrivers().empty();
}
