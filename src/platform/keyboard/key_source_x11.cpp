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
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "hotkeys/keyboard_hook.h"
#include "hotkeys/virtual_keys.h"
#include "platform/keyboard/focus_grabs_x11.h"
#include "platform/keyboard/grab_plan.h"
#include "platform/keyboard/key_event_batch.h"
#include "platform/keyboard/key_event_translator.h"
#include "platform/keyboard/key_tables.h"

Q_LOGGING_CATEGORY(lcKeyboard, "xqplayer.keyboard")

namespace {

// Xlib's default error handler ends the process, and a grab that another client holds is an
// ordinary answer here. Errors on our connection are logged once; others go where they went.
Display* s_display = nullptr;
XErrorHandler s_previousHandler = nullptr;

int OnXError(Display* dpy, XErrorEvent* e) {
  if (dpy != s_display) return s_previousHandler ? s_previousHandler(dpy, e) : 0;
  if (FocusGrabsX11::AbsorbError(e->error_code)) return 0;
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

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The X11 side: the connection, the calls, and the events read; what they mean is decided by
// the key tables, the grab plan and retries, the event batch and the translator.
struct KeySourceX11::Impl {
  KeySourceX11* owner = nullptr;
  Display* dpy = nullptr;
  Window root = 0;
  int xiOpcode = 0;
  int xtestKeyboard = -1;
  bool hasXTest = false;
  bool lost = false;  // the server went away; nothing more is read
  bool reading = false;
  QSocketNotifier* notifier = nullptr;
  QTimer retryTimer;  // asks for refused grabs again while retries are due

  KeyTables tables;
  std::vector<std::array<uint16_t, 6>> combos;  // registered, grabbed again after a new key map
  FocusGrabsX11 grabs;
  bool focusMayHaveMoved = false;  // seen in the events being read
  KeyEventBatch batch;
  KeyEventTranslator translator;

  static void OnConnectionLost(Display*, void* data) {
    // Called instead of exit(); Xlib refuses further I/O on the connection afterwards.
    static_cast<Impl*>(data)->lost = true;
  }

  KeyboardMapping ReadMapping() const {
    KeyboardMapping m;
    XDisplayKeycodes(dpy, &m.minKeycode, &m.maxKeycode);
    m.minKeycode = std::max(m.minKeycode, 0);
    m.maxKeycode = std::min(m.maxKeycode, 255);
    int perKeycode = 0;
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(m.minKeycode),
                                       m.maxKeycode - m.minKeycode + 1, &perKeycode);
    for (int kc = m.minKeycode; kc <= m.maxKeycode; ++kc) {
      if (syms && perKeycode > 0) m.symbols[kc][0] = syms[(kc - m.minKeycode) * perKeycode];
      for (int group = 1; group < KeyboardMapping::kGroups; ++group)
        m.symbols[kc][group] = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(kc), group, 0);
    }
    if (syms) XFree(syms);
    if (XModifierKeymap* mm = XGetModifierMapping(dpy)) {
      for (int mod = 0; mod < 8; ++mod)
        for (int j = 0; j < mm->max_keypermod; ++j)
          if (const KeyCode kc = mm->modifiermap[mod * mm->max_keypermod + j])
            m.modifierKeycodes[mod].push_back(kc);
      XFreeModifiermap(mm);
    }
    return m;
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

  std::vector<KeyGrab> PlanAll() const {
    std::vector<KeyGrab> planned;
    for (const auto& keys : combos)
      for (KeyGrab& grab : PlanGrabs(keys, tables)) planned.push_back(std::move(grab));
    return planned;
  }

  // After a grab pass: refused grabs are asked for again for a while.
  void RetrySoon() {
    if (grabs.retries().IsRetrying() && !retryTimer.isActive())
      retryTimer.start(GrabRetries::kIntervalMs);
  }

  void RetryRefusedGrabs() {
    if (!dpy || lost) {
      retryTimer.stop();
      return;
    }
    grabs.RetryRefused();
    if (grabs.retries().RefusedCount() == 0) qCInfo(lcKeyboard, "Every refused grab is held now");
    if (!grabs.retries().RoundDone()) retryTimer.stop();
  }

  void Collect(XEvent* ev) {
    if (ev->type == MappingNotify) {
      XRefreshKeyboardMapping(&ev->xmapping);
      if (ev->xmapping.request == MappingKeyboard || ev->xmapping.request == MappingModifier) {
        // The server also reports a mapping whenever another keyboard (XTest's among them) takes
        // over the core keyboard, mostly with nothing changed. The grabs stand then: letting go
        // and taking them again leaves a moment in which a hotkey reaches the focused program.
        KeyTables fresh = BuildKeyTables(ReadMapping());
        if (fresh == tables) return;
        tables = fresh;
        grabs.TakeAllAnew(PlanAll());
        RetrySoon();
      }
      return;
    }
    if (grabs.Notice(*ev)) {
      focusMayHaveMoved = true;
      return;
    }
    if (ev->type != GenericEvent || ev->xcookie.extension != xiOpcode) return;
    if (!XGetEventData(dpy, &ev->xcookie)) return;
    switch (ev->xcookie.evtype) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease: {
        const auto* r = static_cast<XIRawEvent*>(ev->xcookie.data);
        batch.Add(ReadKey{r->detail, r->evtype == XI_RawKeyPress, false,
                          r->sourceid == xtestKeyboard, static_cast<uint32_t>(r->time)});
        break;
      }
      case XI_KeyPress:
      case XI_KeyRelease: {
        const auto* e = static_cast<XIDeviceEvent*>(ev->xcookie.data);
        batch.Add(ReadKey{e->detail, e->evtype == XI_KeyPress, (e->flags & XIKeyRepeat) != 0,
                          e->sourceid == xtestKeyboard, static_cast<uint32_t>(e->time)});
        break;
      }
      default:
        break;
    }
    XFreeEventData(dpy, &ev->xcookie);
  }

  // Events that arrived while we waited for a reply sit in Xlib's queue, where the socket
  // notifier cannot see them.
  void ReadSoon() {
    if (dpy && !lost && XEventsQueued(dpy, QueuedAlready) > 0)
      QMetaObject::invokeMethod(owner, [o = owner] { o->ReadEvents(); }, Qt::QueuedConnection);
  }

  void ForgetKeys() {
    batch.Forget();
    translator.Forget();
  }
};

KeySourceX11::KeySourceX11() : d(std::make_unique<Impl>()) {
  d->owner = this;
  connect(&d->retryTimer, &QTimer::timeout, this, [this] { d->RetryRefusedGrabs(); });
}

KeySourceX11::~KeySourceX11() { Remove(); }

bool KeySourceX11::IsInstalled() const { return d->dpy && !d->lost; }

int KeySourceX11::RefusedGrabCount() const { return d->grabs.retries().RefusedCount(); }

unsigned long KeySourceX11::GrabWindow() const { return IsInstalled() ? d->grabs.window() : 0; }

bool KeySourceX11::IsRetryingGrabs() const { return d->retryTimer.isActive(); }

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
  d->ForgetKeys();
  d->tables = BuildKeyTables(d->ReadMapping());
  d->FindXTestKeyboard();
  d->SelectRawKeys(true);
  d->grabs.Attach(dpy, d->root);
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
  d->retryTimer.stop();
  d->grabs.Detach(!d->lost);
  if (!d->lost) {
    d->SelectRawKeys(false);
    XSync(d->dpy, False);
  }
  XCloseDisplay(d->dpy);
  if (s_display == d->dpy) s_display = nullptr;
  d->dpy = nullptr;
  d->combos.clear();
  d->ForgetKeys();
  return true;
}

bool KeySourceX11::IsKeyDownNow(unsigned vk) {
  if (!d->dpy || d->lost || vk > 255) return false;
  if (!d->batch.IsFeeding()) {
    char now[32] = {};
    XQueryKeymap(d->dpy, now);
    d->batch.SetKeymap(now);
    d->ReadSoon();
  }
  for (int kc = d->tables.minKeycode; kc <= d->tables.maxKeycode; ++kc)
    if (d->tables.vkOf[kc] == vk && d->batch.IsDownAtCurrentEvent(kc)) return true;
  return false;
}

void KeySourceX11::ReleaseKey(unsigned vk) {
  if (!d->dpy || d->lost || !d->hasXTest || vk > 255) return;
  char now[32] = {};
  XQueryKeymap(d->dpy, now);
  for (int kc = d->tables.minKeycode; kc <= d->tables.maxKeycode; ++kc) {
    if (d->tables.vkOf[kc] != vk || !(now[kc / 8] & (1 << (kc % 8)))) continue;
    XTestFakeKeyEvent(d->dpy, static_cast<unsigned>(kc), False, CurrentTime);
    d->translator.SynthesisedRelease(kc, NowMs());
  }
  XFlush(d->dpy);
  d->ReadSoon();
}

unsigned KeySourceX11::VirtualKeyOfKeycode(unsigned keycode) {
  if (!IsInstalled() || keycode >= d->tables.vkOf.size()) return 0;
  const unsigned vk = d->tables.vkOf[keycode];
  return vk == kVkOther ? 0 : vk;
}

void KeySourceX11::GrabCombination(const uint16_t keys[6]) {
  std::array<uint16_t, 6> combo{};
  std::copy(keys, keys + 6, combo.begin());
  d->combos.push_back(combo);
  if (!d->dpy || d->lost) return;
  d->grabs.Take(PlanGrabs(combo, d->tables));
  d->RetrySoon();
  d->ReadSoon();
}

void KeySourceX11::ReadEvents() {
  if (!d->dpy || d->lost || d->reading) return;
  d->reading = true;
  d->batch.Clear();
  // Read until a key-map snapshot was taken with no event arriving meanwhile: then the snapshot
  // is the state after the last event read.
  for (int round = 0; round < 8; ++round) {
    while (!d->lost && XPending(d->dpy) > 0) {
      XEvent ev;
      XNextEvent(d->dpy, &ev);
      d->Collect(&ev);
    }
    if (d->lost || d->batch.IsEmpty()) break;
    char keymap[32] = {};
    XQueryKeymap(d->dpy, keymap);
    d->batch.SetKeymap(keymap);
    if (XEventsQueued(d->dpy, QueuedAlready) == 0) break;
  }
  if (d->focusMayHaveMoved && !d->lost) {
    d->focusMayHaveMoved = false;
    d->grabs.FollowFocus();
    d->RetrySoon();
  }
  if (d->lost) {
    qCWarning(lcKeyboard, "The X connection was lost: global hotkeys are off");
    d->notifier->setEnabled(false);
    d->retryTimer.stop();
    d->batch.Clear();
  }
  const std::vector<ReadKey> events = d->batch.events();
  for (size_t i = 0; i < events.size(); ++i) {
    d->batch.BeginFeed(i);
    KeyEventTranslator::Translated t = d->translator.Translate(events[i], d->tables, NowMs());
    KeyboardHookProc(0, t.message, &t.event);
  }
  d->batch.EndFeed();
  d->batch.Clear();
  d->reading = false;
  d->ReadSoon();
}

KeySourceX11* X11KeySource() {
  // Kept for the whole run: its X connection ends with the process.
  static KeySourceX11* source = new KeySourceX11;
  return source;
}
