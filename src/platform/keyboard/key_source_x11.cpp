#include "platform/keyboard/key_source_x11.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <tuple>
#include <vector>

#include "hotkeys/keyboard_hook.h"
#include "hotkeys/virtual_keys.h"
#include "platform/keyboard/keysym_to_vk.h"

Q_LOGGING_CATEGORY(lcKeyboard, "xqplayer.keyboard")

namespace {

// Refused grabs are asked for again every kGrabRetryMs, kGrabRetries times.
constexpr int kGrabRetryMs = 100;
constexpr int kGrabRetries = 50;

// Xlib's default error handler ends the process, and a grab that another client holds is an
// ordinary answer here. Errors on our connection are logged once; others go where they went.
Display* s_display = nullptr;
XErrorHandler s_previousHandler = nullptr;

int OnXError(Display* dpy, XErrorEvent* e) {
  if (dpy != s_display) return s_previousHandler ? s_previousHandler(dpy, e) : 0;
  char text[128] = {};
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  qCWarning(lcKeyboard, "X error on the key source's connection: %s (request %d.%d)", text,
            e->request_code, e->minor_code);
  return 0;
}

// Xlib's default handler for a lost connection ends the process before the per-display exit
// handler is asked; for our connection it must return so that the exit handler runs instead.
XIOErrorHandler s_previousIOHandler = nullptr;

int OnXIOError(Display* dpy) {
  if (dpy != s_display && s_previousIOHandler) return s_previousIOHandler(dpy);
  return 0;
}

bool IsAltKey(unsigned vk) { return vk == kVkLMenu || vk == kVkRMenu; }
bool IsCtrlKey(unsigned vk) { return vk == kVkLControl || vk == kVkRControl; }

// One key event as read from the server, before translation.
struct ReadKey {
  int keycode;
  bool press;
  bool repeat;    // auto-repeat (only the grab's events report it)
  bool injected;  // came from the XTest device
  uint32_t time;
};

struct LastFed {
  bool valid = false;
  bool press = false;
  uint32_t time = 0;
};

}  // namespace

struct KeySourceX11::Impl {
  KeySourceX11* owner = nullptr;
  Display* dpy = nullptr;
  Window root = 0;
  int xiOpcode = 0;
  int xtestKeyboard = -1;
  bool hasXTest = false;
  bool lost = false;  // the server went away; nothing more is read
  bool reading = false;
  QTimer* retryTimer = nullptr;  // retries refused grabs for a while after they were refused
  int retriesLeft = 0;
  QSocketNotifier* notifier = nullptr;

  int minKeycode = 8;
  int maxKeycode = 255;
  std::array<uint16_t, 256> vkOf{};
  std::bitset<256> extended;
  unsigned winMask = 0, altMask = 0, numMask = 0, scrollMask = 0;

  struct Grab {
    int keycode;
    std::vector<XIGrabModifiers> modifiers;
    std::vector<XIGrabModifiers> refused;  // held by another program when last tried
  };
  std::vector<std::array<uint16_t, 6>> combos;  // registered, grabbed again after a new key map
  std::vector<Grab> grabs;
  int refusedGrabs = 0;

  std::bitset<256> down;  // keycodes down as far as events were fed
  std::array<bool, 256> injectedPress{};
  std::array<LastFed, 256> lastFed{};
  std::vector<int> synthesised;  // keycodes of releases we sent and have not seen back

  // The read being fed: "down at the event" looks at the events after it and the key map.
  std::vector<ReadKey> batch;
  size_t current = 0;
  bool feeding = false;
  char keymap[32] = {};

  static void OnConnectionLost(Display*, void* data) {
    // Called instead of exit(); Xlib refuses further I/O on the connection afterwards.
    static_cast<Impl*>(data)->lost = true;
  }

  bool KeymapBit(int kc) const { return keymap[kc / 8] & (1 << (kc % 8)); }

  // A key whose first layout gives no code of ours (a Cyrillic or Greek letter) is the Latin
  // letter another layout of the keyboard puts there, so letter hotkeys work whichever layout
  // is first or active.
  KeyCodeOfSym LatinLetterOf(int kc, KeyCodeOfSym otherwise) const {
    for (int group = 1; group < XkbNumKbdGroups; ++group) {
      const KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(kc), group, 0);
      if ((sym >= XK_a && sym <= XK_z) || (sym >= XK_A && sym <= XK_Z)) return TranslateKeysym(sym);
    }
    return otherwise;
  }

  void LoadKeyboard() {
    XDisplayKeycodes(dpy, &minKeycode, &maxKeycode);
    minKeycode = std::max(minKeycode, 0);
    maxKeycode = std::min(maxKeycode, 255);
    int perKeycode = 0;
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minKeycode),
                                       maxKeycode - minKeycode + 1, &perKeycode);
    vkOf.fill(0);
    extended.reset();
    auto symOf = [&](int kc) -> KeySym {
      return (syms && perKeycode > 0 && kc >= minKeycode && kc <= maxKeycode)
                 ? syms[(kc - minKeycode) * perKeycode]
                 : NoSymbol;
    };
    for (int kc = minKeycode; kc <= maxKeycode; ++kc) {
      KeyCodeOfSym t = TranslateKeysym(symOf(kc));
      if (t.vk == kVkOther) t = LatinLetterOf(kc, t);
      vkOf[kc] = t.vk;
      extended[kc] = t.extended;
    }
    winMask = altMask = numMask = scrollMask = 0;
    if (XModifierKeymap* mm = XGetModifierMapping(dpy)) {
      for (int mod = 0; mod < 8; ++mod) {
        for (int j = 0; j < mm->max_keypermod; ++j) {
          const KeySym sym = symOf(mm->modifiermap[mod * mm->max_keypermod + j]);
          const unsigned bit = 1u << mod;
          if (sym == XK_Super_L || sym == XK_Super_R) winMask |= bit;
          if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L) altMask |= bit;
          if (sym == XK_Num_Lock) numMask |= bit;
          if (sym == XK_Scroll_Lock) scrollMask |= bit;
        }
      }
      XFreeModifiermap(mm);
    }
    if (syms) XFree(syms);
  }

  void FindXTestKeyboard() {
    xtestKeyboard = -1;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
    for (int i = 0; i < count; ++i)
      if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST"))
        xtestKeyboard = devices[i].deviceid;
    if (devices) XIFreeDeviceInfo(devices);
  }

  void SelectRawKeys(bool on) {
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
      XISetMask(mask, XI_RawKeyPress);
      XISetMask(mask, XI_RawKeyRelease);
    }
    XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    XISelectEvents(dpy, root, &em, 1);
  }

  // The modifier mask a code of a combination stands for, 0 for other keys.
  unsigned ModifierMaskOf(unsigned vk) const {
    switch (vk) {
      case kPairWin: case kVkLWin: case kVkRWin: return winMask;
      case kPairShift: case kVkLShift: case kVkRShift: return ShiftMask;
      case kPairCtrl: case kVkLControl: case kVkRControl: return ControlMask;
      case kPairAlt: case kVkLMenu: case kVkRMenu: return altMask;
      default: return 0;
    }
  }

  void GrabOne(const std::array<uint16_t, 6>& keys) {
    unsigned mods = 0;
    int keyVk = -1;
    int form = 0;  // 0 either variant, 1 extended only, 2 plain only
    int plainKeys = 0;
    for (uint16_t code : keys) {
      if (code == 0) break;
      if (code >= 0x300) return;  // never fires: nothing to keep from others
      const unsigned vk = code & 0xFF;
      if (PairCodeOf(vk) || (vk >= kPairWin && vk <= kPairAlt)) {
        const unsigned mask = ModifierMaskOf(vk);
        if (!mask) return;  // e.g. no modifier carries the Windows keys: observe only
        mods |= mask;
      } else {
        ++plainKeys;
        keyVk = static_cast<int>(vk);
        form = code >= 0x200 ? 2 : code >= 0x100 ? 1 : 0;
      }
    }
    if (plainKeys != 1) return;  // a grab holds one key with modifiers

    // The grab must hold whatever the lock keys are.
    std::vector<unsigned> locks;
    for (unsigned lock : {static_cast<unsigned>(LockMask), numMask, scrollMask})
      if (lock && !(lock & mods) &&
          std::find(locks.begin(), locks.end(), lock) == locks.end())
        locks.push_back(lock);

    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_KeyPress);
    XISetMask(mask, XI_KeyRelease);
    // Without the raw events in the grab's own mask, the grabbing client misses the raw
    // release of the grabbed key.
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};

    for (int kc = minKeycode; kc <= maxKeycode; ++kc) {
      if (vkOf[kc] != keyVk) continue;
      if ((form == 1 && !extended[kc]) || (form == 2 && extended[kc])) continue;
      Grab grab{kc, {}, {}};
      for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        unsigned m = mods;
        for (size_t i = 0; i < locks.size(); ++i)
          if (subset & (1u << i)) m |= locks[i];
        grab.modifiers.push_back(XIGrabModifiers{static_cast<int>(m), 0});
      }
      std::vector<XIGrabModifiers> result = grab.modifiers;
      // XI2 grabs rather than core ones: their key events report auto-repeat. A grab another
      // client holds comes back as a status per modifier set, not as an error.
      XIGrabKeycode(dpy, XIAllMasterDevices, kc, root, XIGrabModeAsync, XIGrabModeAsync, False,
                    &em, static_cast<int>(result.size()), result.data());
      const int refused = static_cast<int>(std::count_if(
          result.begin(), result.end(), [](const XIGrabModifiers& r) { return r.status != 0; }));
      if (refused) {
        refusedGrabs += refused;
        for (const XIGrabModifiers& r : result)
          if (r.status != 0) grab.refused.push_back(XIGrabModifiers{r.modifiers, 0});
        qCInfo(lcKeyboard, "Keycode %d with modifiers 0x%x is grabbed by another program; "
               "the hotkey is observed only", kc, mods);
      }
      grabs.push_back(std::move(grab));
    }
  }

  // Asks again for the grabs another program held (a copy of the player that is ending lets go
  // of them a moment later). Answers how many are still refused.
  int RetryRefusedGrabs() {
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_KeyPress, XI_KeyRelease, XI_RawKeyPress, XI_RawKeyRelease}) XISetMask(mask, type);
    XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    int still = 0;
    for (Grab& g : grabs) {
      if (g.refused.empty()) continue;
      std::vector<XIGrabModifiers> result = g.refused;
      XIGrabKeycode(dpy, XIAllMasterDevices, g.keycode, root, XIGrabModeAsync, XIGrabModeAsync,
                    False, &em, static_cast<int>(result.size()), result.data());
      g.refused.clear();
      for (const XIGrabModifiers& r : result)
        if (r.status != 0) g.refused.push_back(XIGrabModifiers{r.modifiers, 0});
      still += static_cast<int>(g.refused.size());
    }
    refusedGrabs = still;
    if (still == 0) qCInfo(lcKeyboard, "Every refused grab is held now");
    return still;
  }

  void UngrabAll() {
    for (Grab& g : grabs)
      XIUngrabKeycode(dpy, XIAllMasterDevices, g.keycode, root,
                      static_cast<int>(g.modifiers.size()), g.modifiers.data());
    grabs.clear();
  }

  // A key event seen twice (on the raw and the grab's channel, or a release the server repeats)
  // is read once.
  void Add(int kc, bool press, bool repeat, bool injected, uint32_t time) {
    if (kc < 0 || kc > 255) return;
    const auto same = std::find_if(batch.rbegin(), batch.rend(),
                                   [kc](const ReadKey& k) { return k.keycode == kc; });
    if (same != batch.rend()) {
      if (same->press == press && same->time == time) return;
    } else if (lastFed[kc].valid && lastFed[kc].press == press && lastFed[kc].time == time) {
      return;
    }
    batch.push_back(ReadKey{kc, press, repeat, injected, time});
  }

  void Collect(XEvent* ev) {
    if (ev->type == MappingNotify) {
      XRefreshKeyboardMapping(&ev->xmapping);
      if (ev->xmapping.request == MappingKeyboard || ev->xmapping.request == MappingModifier) {
        // The server also reports a mapping whenever another keyboard (XTest's among them) takes
        // over the core keyboard, mostly with nothing changed. The grabs stand then: letting go
        // and taking them again leaves a moment in which a hotkey reaches the focused program.
        const auto old = std::make_tuple(vkOf, extended, winMask, altMask, numMask, scrollMask);
        LoadKeyboard();
        if (std::tie(vkOf, extended, winMask, altMask, numMask, scrollMask) == old) return;
        UngrabAll();
        for (const auto& keys : combos) GrabOne(keys);
      }
      return;
    }
    if (ev->type != GenericEvent || ev->xcookie.extension != xiOpcode) return;
    if (!XGetEventData(dpy, &ev->xcookie)) return;
    switch (ev->xcookie.evtype) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease: {
        const auto* r = static_cast<XIRawEvent*>(ev->xcookie.data);
        Add(r->detail, r->evtype == XI_RawKeyPress, false, r->sourceid == xtestKeyboard,
            static_cast<uint32_t>(r->time));
        break;
      }
      case XI_KeyPress:
      case XI_KeyRelease: {
        const auto* e = static_cast<XIDeviceEvent*>(ev->xcookie.data);
        Add(e->detail, e->evtype == XI_KeyPress, (e->flags & XIKeyRepeat) != 0,
            e->sourceid == xtestKeyboard, static_cast<uint32_t>(e->time));
        break;
      }
      default:
        break;
    }
    XFreeEventData(dpy, &ev->xcookie);
  }

  void Feed(const ReadKey& k) {
    const int kc = k.keycode;
    lastFed[kc] = LastFed{true, k.press, k.time};
    if (k.press && !k.repeat) injectedPress[kc] = k.injected;
    const bool injected = k.repeat ? injectedPress[kc] : k.injected;

    const unsigned vk = vkOf[kc];
    bool altOthers = false, ctrlHeld = IsCtrlKey(vk);
    for (int other = minKeycode; other <= maxKeycode; ++other) {
      if (other == kc || !down[other]) continue;
      altOthers |= IsAltKey(vkOf[other]);
      ctrlHeld |= IsCtrlKey(vkOf[other]);
    }
    const bool altDown = k.press ? (altOthers || IsAltKey(vk)) : altOthers;
    const bool system = (altOthers || IsAltKey(vk)) && !ctrlHeld;

    KeyHookEvent ev;
    ev.vkCode = vk;
    ev.scanCode = static_cast<uint32_t>(kc >= 8 ? kc - 8 : 0);
    ev.time = k.time;
    ev.flags = (extended[kc] ? kKeyFlagExtended : 0u) | (injected ? kKeyFlagInjected : 0u) |
               (altDown ? kKeyFlagAltDown : 0u);
    if (!k.press && injected) {
      const auto mine = std::find(synthesised.begin(), synthesised.end(), kc);
      if (mine != synthesised.end()) {
        synthesised.erase(mine);
        ev.extraInfo = kHotkeyMarker;
      }
    }
    down[kc] = k.press;
    const unsigned message = k.press ? (system ? kMsgSysKeyDown : kMsgKeyDown)
                                     : (system ? kMsgSysKeyUp : kMsgKeyUp);
    KeyboardHookProc(0, message, &ev);
  }

  bool DownAtCurrentEvent(int kc) const {
    if (feeding) {
      for (size_t j = current + 1; j < batch.size(); ++j)
        if (batch[j].keycode == kc) return !batch[j].press || batch[j].repeat;
    }
    return KeymapBit(kc);
  }

  // Events that arrived while we waited for a reply sit in Xlib's queue, where the socket
  // notifier cannot see them.
  void ReadSoon() {
    if (dpy && !lost && XEventsQueued(dpy, QueuedAlready) > 0)
      QMetaObject::invokeMethod(owner, [o = owner] { o->ReadEvents(); }, Qt::QueuedConnection);
  }

  void ForgetKeys() {
    down.reset();
    lastFed.fill(LastFed{});
    injectedPress.fill(false);
    synthesised.clear();
    batch.clear();
  }
};

KeySourceX11::KeySourceX11() : d(std::make_unique<Impl>()) { d->owner = this; }

KeySourceX11::~KeySourceX11() { Remove(); }

bool KeySourceX11::IsInstalled() const { return d->dpy && !d->lost; }

int KeySourceX11::RefusedGrabCount() const { return d->refusedGrabs; }

bool KeySourceX11::Install() {
  if (d->dpy) return !d->lost;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    // Every registration tries again; say it once.
    static bool s_told = false;
    if (!s_told) qCInfo(lcKeyboard, "No X display: global hotkeys are off");
    s_told = true;
    return false;
  }
  int event = 0, error = 0;
  int major = 2, minor = 2;
  // Announcing XInput 2.2 matters: only clients of 2.1 and later get raw events while another
  // client holds a grab.
  if (!XQueryExtension(dpy, "XInputExtension", &d->xiOpcode, &event, &error) ||
      XIQueryVersion(dpy, &major, &minor) != Success || major * 100 + minor < 202) {
    qCWarning(lcKeyboard, "The X server lacks XInput 2.2: global hotkeys are off");
    XCloseDisplay(dpy);
    return false;
  }
  int xtMajor = 0, xtMinor = 0;
  d->hasXTest = XTestQueryExtension(dpy, &event, &error, &xtMajor, &xtMinor);

  static bool handlerSet = false;
  if (!handlerSet) {
    s_previousHandler = XSetErrorHandler(OnXError);
    s_previousIOHandler = XSetIOErrorHandler(OnXIOError);
    handlerSet = true;
  }
  s_display = dpy;
  XSetIOErrorExitHandler(dpy, &Impl::OnConnectionLost, d.get());

  d->dpy = dpy;
  d->lost = false;
  d->root = DefaultRootWindow(dpy);
  d->refusedGrabs = 0;
  d->ForgetKeys();
  d->LoadKeyboard();
  d->FindXTestKeyboard();
  d->SelectRawKeys(true);
  XSync(dpy, False);

  d->notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
  connect(d->notifier, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
  d->ReadSoon();
  return true;
}

bool KeySourceX11::Remove() {
  if (!d->dpy) return false;
  // Removal may come from a handler the notifier's own signal led to.
  d->notifier->setEnabled(false);
  d->notifier->deleteLater();
  d->notifier = nullptr;
  if (d->retryTimer) {
    d->retryTimer->deleteLater();
    d->retryTimer = nullptr;
  }
  if (!d->lost) {
    d->UngrabAll();
    d->SelectRawKeys(false);
    XSync(d->dpy, False);
  }
  XCloseDisplay(d->dpy);
  if (s_display == d->dpy) s_display = nullptr;
  d->dpy = nullptr;
  d->grabs.clear();
  d->combos.clear();
  d->ForgetKeys();
  return true;
}

bool KeySourceX11::IsKeyDownNow(unsigned vk) {
  if (!d->dpy || d->lost || vk > 255) return false;
  if (!d->feeding) {
    XQueryKeymap(d->dpy, d->keymap);
    d->ReadSoon();
  }
  for (int kc = d->minKeycode; kc <= d->maxKeycode; ++kc)
    if (d->vkOf[kc] == vk && d->DownAtCurrentEvent(kc)) return true;
  return false;
}

void KeySourceX11::ReleaseKey(unsigned vk) {
  if (!d->dpy || d->lost || !d->hasXTest || vk > 255) return;
  char now[32] = {};
  XQueryKeymap(d->dpy, now);
  for (int kc = d->minKeycode; kc <= d->maxKeycode; ++kc) {
    if (d->vkOf[kc] != vk || !(now[kc / 8] & (1 << (kc % 8)))) continue;
    XTestFakeKeyEvent(d->dpy, static_cast<unsigned>(kc), False, CurrentTime);
    d->synthesised.push_back(kc);
  }
  XFlush(d->dpy);
  d->ReadSoon();
}

unsigned KeySourceX11::VirtualKeyOfKeycode(unsigned keycode) {
  if (!IsInstalled() || keycode >= d->vkOf.size()) return 0;
  const unsigned vk = d->vkOf[keycode];
  return vk == kVkOther ? 0 : vk;
}

void KeySourceX11::GrabCombination(const uint16_t keys[6]) {
  std::array<uint16_t, 6> combo{};
  std::copy(keys, keys + 6, combo.begin());
  d->combos.push_back(combo);
  if (!d->dpy || d->lost) return;
  d->GrabOne(combo);
  d->ReadSoon();
  if (d->refusedGrabs > 0 && !d->retryTimer) {
    // Retried for a while, then left to be observed only.
    d->retryTimer = new QTimer(this);
    d->retriesLeft = kGrabRetries;
    connect(d->retryTimer, &QTimer::timeout, this, [this] {
      if (!d->dpy || d->lost || d->RetryRefusedGrabs() == 0 || --d->retriesLeft <= 0) {
        d->retryTimer->deleteLater();
        d->retryTimer = nullptr;
      }
    });
    d->retryTimer->start(kGrabRetryMs);
  }
}

void KeySourceX11::ReadEvents() {
  if (!d->dpy || d->lost || d->reading) return;
  d->reading = true;
  d->batch.clear();
  // Read until a key-map snapshot was taken with no event arriving meanwhile: then the snapshot
  // is the state after the last event read.
  for (int round = 0; round < 8; ++round) {
    while (!d->lost && XPending(d->dpy) > 0) {
      XEvent ev;
      XNextEvent(d->dpy, &ev);
      d->Collect(&ev);
    }
    if (d->lost || d->batch.empty()) break;
    XQueryKeymap(d->dpy, d->keymap);
    if (XEventsQueued(d->dpy, QueuedAlready) == 0) break;
  }
  if (d->lost) {
    qCWarning(lcKeyboard, "The X connection was lost: global hotkeys are off");
    d->notifier->setEnabled(false);
    d->batch.clear();
  }
  d->feeding = true;
  for (d->current = 0; d->current < d->batch.size(); ++d->current) d->Feed(d->batch[d->current]);
  d->feeding = false;
  d->batch.clear();
  d->reading = false;
  d->ReadSoon();
}

KeySourceX11* X11KeySource() {
  // Kept for the whole run: its X connection ends with the process.
  static KeySourceX11* source = new KeySourceX11;
  return source;
}
