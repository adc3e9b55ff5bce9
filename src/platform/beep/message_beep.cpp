#include "platform/beep/message_beep.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <canberra.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <type_traits>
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

// libcanberra, loaded with the first bell: most runs never beep, and it would bring its own
// libraries (its module loader, its sound cache, the Vorbis file reader) into every start.
struct Canberra {
  decltype(&ca_context_create) create = nullptr;
  decltype(&ca_context_change_props) changeProps = nullptr;
  decltype(&ca_context_open) open = nullptr;
  decltype(&ca_context_play) play = nullptr;
  decltype(&ca_context_playing) playing = nullptr;
  decltype(&ca_context_destroy) destroy = nullptr;

  // Null when the library or one of its functions is missing.
  static const Canberra* Load() {
    static const Canberra s_library = [] {
      Canberra c;
      void* handle = dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
      if (!handle) return c;
      const auto take = [handle](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
      };
      take(c.create, "ca_context_create");
      take(c.changeProps, "ca_context_change_props");
      take(c.open, "ca_context_open");
      take(c.play, "ca_context_play");
      take(c.playing, "ca_context_playing");
      take(c.destroy, "ca_context_destroy");
      return c;
    }();
    const Canberra& c = s_library;
    return c.create && c.changeProps && c.open && c.play && c.playing && c.destroy ? &c : nullptr;
  }
};

class BellPlayer {
public:
  ~BellPlayer() { ShutDown(); }

  bool Play() {
    if (!m_context && !m_unavailable) {
      m_ca = Canberra::Load();
      if (!m_ca || m_ca->create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        m_unavailable = true;
      } else {
        m_ca->changeProps(m_context, CA_PROP_APPLICATION_NAME, "Plumtone", CA_PROP_APPLICATION_ID,
                          "xqplayer", nullptr);
        // Opening loads the driver now, so it can be kept before any sound plays.
        m_ca->open(m_context);
        KeepSoundDriversLoaded();
      }
    }
    const bool played = m_context && m_ca->play(m_context, kBellId, CA_PROP_EVENT_ID, "bell",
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
    while (!deadline.hasExpired() && m_ca->playing(m_context, kBellId, &playing) == CA_SUCCESS &&
           playing)
      QThread::msleep(10);
    m_ca->destroy(m_context);
    m_context = nullptr;
    m_hadContext = true;
  }

  bool HadContext() const { return m_hadContext; }

private:
  static constexpr uint32_t kBellId = 1;
  const Canberra* m_ca = nullptr;  // loaded: set whenever m_context is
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
