// The routes by which the player's global hotkeys reach it (the X11 key source, the desktop
// portal on Wayland, GNOME shortcuts running "xqplayer --action"), and the one notice when
// none of them works at start.
#pragma once

#include <QObject>

#include <memory>

class CXQPlayerDlg;
class GlobalKeysPortal;

// A Wayland session: WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland. There the X11 key source
// would only see keys while one of the X windows has the focus, so it is not used.
bool IsWaylandSession();

class GlobalKeyRoutes : public QObject {
  Q_OBJECT

public:
  explicit GlobalKeyRoutes(CXQPlayerDlg* dlg);
  ~GlobalKeyRoutes() override;

  // After the window's initialisation: x11Installed tells whether the X11 key source took the
  // hotkeys. On Wayland the portal is asked; its activations run the window's actions.
  void Start(bool wayland, bool x11Installed);

private:
  // Speaks and logs, once, that no global hotkeys work and what to do, unless shortcuts of ours
  // are bound in GNOME's settings.
  void NoticeNoRoute(const QString& why);

  CXQPlayerDlg* m_dlg;
  std::unique_ptr<GlobalKeysPortal> m_portal;
  bool m_noticed = false;
};
