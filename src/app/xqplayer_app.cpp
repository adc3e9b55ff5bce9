#include "app/xqplayer_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_gst.h"
#include "platform/mpris/mpris_service.h"
#include "platform/registry/registry_store.h"
#include "speech/morv_sapi4.h"
#include "speech/morv_sapi5.h"

namespace {

// XQPLAYER_SCREENSHOT=path saves a picture of the window once it is up (for headless machines).
void ScheduleScreenshot(CXQPlayerDlg* dlg) {
  const QString path = qEnvironmentVariable("XQPLAYER_SCREENSHOT");
  if (path.isEmpty()) return;
  QTimer::singleShot(500, dlg, [dlg, path] {
    if (dlg->grab().save(path))
      std::fprintf(stderr, "Screenshot of the player window saved to %s\n", qPrintable(path));
    else
      std::fprintf(stderr, "Could not save a screenshot to %s\n", qPrintable(path));
  });
}

}  // namespace

bool CXQPlayerApp::InitInstance(const QStringList& arguments) {
  // The window may be hidden by the user; hiding it must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  SingleInstance instance;
  instance.Start();

  MciChannel mci(CreateGstSoundDevice());
  PlayerServices services;
  services.mci = &mci;
  services.makeSapi4 = [] { return CreateSapi4Engine(); };
  services.makeSapi5 = [] { return CreateSapi5Engine(); };
  services.arguments = arguments;

  {
    CXQPlayerDlg dlg(services);
    QObject::connect(&instance, &SingleInstance::closeRequested, &dlg, &QDialog::reject);
    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &dlg, &QDialog::reject);
    dlg.OnInitDialog();
    // The desktop's media controls; without a session bus the player runs without them.
    MprisService mpris(&dlg);
    mpris.Register();
    int32_t hidden = 0;
    ReadRegInt(QStringLiteral("ShowWindow"), &hidden);
    if (hidden == 0) dlg.show();
    ScheduleScreenshot(&dlg);

    QEventLoop loop;
    QObject::connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return false;
}
