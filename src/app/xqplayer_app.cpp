#include "app/xqplayer_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/global_keys.h"
#include "app/mpris_service.h"
#include "app/single_instance.h"
#include "app/speech_engines.h"
#include "app/termination_signals.h"
#include "app/xqplayer_dlg.h"
#include "platform/beep/message_beep.h"
#include "platform/keyboard/key_source_x11.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_gst.h"
#include "platform/registry/newest_state_writer.h"
#include "playback/session_store.h"

Q_LOGGING_CATEGORY(lcApp, "xqplayer.app")

namespace {

// XQPLAYER_SCREENSHOT=path saves a picture of the window once it is up (for headless machines).
void ScheduleScreenshot(CXQPlayerDlg* dlg) {
  const QString path = qEnvironmentVariable("XQPLAYER_SCREENSHOT");
  if (path.isEmpty()) return;
  QTimer::singleShot(500, dlg, [dlg, path] {
    if (dlg->grab().save(path))
      qCInfo(lcApp).noquote() << "Screenshot of the player window saved to" << path;
    else
      qCWarning(lcApp).noquote() << "Could not save a screenshot to" << path;
  });
}

// How long the process may take to let go once the window has ended and the state is written.
constexpr int kLettingGoMs = 800;

// Ends the process after ms unless it has ended by itself: without the exit handlers, which would
// wait for the threads that hold it.
void EndWithin(int ms) {
  std::thread([ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    qCWarning(lcApp) << "a thread is still waiting on the system; ending without it";
    std::fflush(nullptr);
    _exit(0);
  }).detach();
}

}  // namespace

bool CXQPlayerApp::InitInstance(const QStringList& arguments) {
  // The window may be hidden by the user; hiding it must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  // Taken from the start: a signal that comes while this copy waits for an older one to end is
  // acted on once the loop runs (or ends the process if that takes too long).
  TerminationSignals signals_;
  SingleInstance instance;
  instance.Start();

  MciChannel mci(CreateGstSoundDevice());
  PlayerServices services;
  services.mci = &mci;
  // Whether a screen reader runs, followed for the whole run: the player's voice gives way to it.
  std::shared_ptr<ScreenReaderWatch> screenReader = CreateScreenReaderWatch();
  services.makeSapi4 = [screenReader] { return CreateSapi4Engine(screenReader); };
  services.makeSapi5 = [screenReader] { return CreateSapi5Engine(screenReader); };
  services.arguments = arguments;
  services.sessionFolder = SessionStore::DefaultFolder();
  // On Wayland the desktop portal carries the hotkeys instead.
  const bool wayland = IsWaylandSession();
  services.hookPlatform = wayland ? nullptr : X11KeySource();
  services.beep = [](unsigned type) { MessageBeep(type); };

  {
    CXQPlayerDlg dlg(services);
    QObject::connect(&instance, &SingleInstance::closeRequested, &dlg, &QDialog::reject);
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &dlg, &QDialog::reject);
    dlg.OnInitDialog();
    // "xqplayer --action NAME" from the same user: the action as its hotkey would run it.
    QObject::connect(&instance, &SingleInstance::actionRequested, &dlg, [&dlg](PlayerActionId id) {
      QTimer::singleShot(0, &dlg, [&dlg, id] { dlg.RunAction(id); });
    });
    instance.Serve();
    GlobalKeyRoutes keyRoutes(&dlg);
    keyRoutes.Start(wayland, !wayland && X11KeySource()->IsInstalled());
    // The desktop's media controls; without a session bus the player runs without them.
    MprisService mpris(&dlg);
    mpris.Register();
    int32_t hidden = 0;
    dlg.m_settings.ReadRegInt(QStringLiteral("ShowWindow"), &hidden);
    if (hidden == 0) dlg.show();
    ScheduleScreenshot(&dlg);

    QEventLoop loop;
    QObject::connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The session is written by now; a setting changed just before the end is written here.
    NewestStateWriter::FlushAll(NewestStateWriter::kLastWritesMs);
    // What is left is letting go, and a thread stuck in the file system (an open or a tag read on
    // a network share that went away) must not keep the process.
    EndWithin(kLettingGoMs);
  }
  // Before the exit handlers: no sound of ours may still be playing while libraries unload.
  ShutDownMessageBeep();
  return false;
}
