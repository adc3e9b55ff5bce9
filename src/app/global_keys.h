// The routes by which the player's global hotkeys reach it (the X11 key source, the desktop
// portal on Wayland, GNOME shortcuts running "xqplayer --action"), and what is said about them:
// once, how many the portal bound when it bound fewer than all; once, that the player added its
// shortcuts to GNOME's settings where nothing else carries them; once, that no hotkeys work.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>

class CXQPlayerDlg;
class GlobalKeysPortal;
class NewestStateWriter;

// A Wayland session: WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland. There the X11 key source
// would only see keys while one of the X windows has the focus, so it is not used.
bool IsWaylandSession();

class GlobalKeyRoutes : public QObject {
  Q_OBJECT

public:
  // bus: where the desktop portal is asked.
  explicit GlobalKeyRoutes(CXQPlayerDlg* dlg, QDBusConnection bus = QDBusConnection::sessionBus());
  ~GlobalKeyRoutes() override;

  // After the window's initialisation: x11Installed tells whether the X11 key source took the
  // hotkeys. On Wayland the portal is asked; its activations run the window's actions.
  void Start(bool wayland, bool x11Installed);

private:
  // Once: nothing when shortcuts of ours are bound in GNOME's settings; on a GNOME session on
  // Wayland, binds them there itself (unless the user turned that off or refused the portal's
  // shortcuts) and says so; otherwise
  // speaks and logs that no global hotkeys work and what to do.
  void NoticeNoRoute(const QString& why);
  // The portal bound ids: says the count once if it is short of all, and on GNOME removes the
  // shortcuts the player added itself for those actions, which would fire twice.
  void OnPortalBound(const QStringList& ids);
  bool BindGnomeByItself();
  // Has the changes made to GNOME's settings synced off the UI thread.
  void SyncGnomeAway();

  CXQPlayerDlg* m_dlg;
  QDBusConnection m_bus;
  std::unique_ptr<GlobalKeysPortal> m_portal;
  bool m_wayland = false;
  bool m_noticed = false;
  bool m_countSaid = false;
  bool m_portalRefused = false;  // the user refused the portal's shortcuts
  std::unique_ptr<NewestStateWriter> m_gnomeSync;
};
