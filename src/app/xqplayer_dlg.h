// The player window: owns all run-time state of the player. Its handlers live in the files of
// their subsystem (playback/, lyrics/, app/keyboard_commands.cpp); this header is the one record.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "speech/morv_sapi.h"

class QListWidget;
class QPushButton;
class QLabel;
class QTimer;
class QMenu;
class MciChannel;
struct AcceleratorTable;

// Everything the window is given from outside, so tests can hand it fakes.
struct PlayerServices {
  MciChannel* mci = nullptr;                 // the audio channel (required)
  CMorvSAPI::EngineFactory makeSapi4;        // speech engines; empty: that engine is absent
  CMorvSAPI::EngineFactory makeSapi5;
  QStringList arguments;                     // the command line, the program first
  bool installHotkeys = true;                // register the 21 global hotkeys at start
};

// The answer buffer for "status sound length", shared by play/pause, next song and the timer.
extern char16_t g_lengthBuf[256];

class CXQPlayerDlg : public QDialog {
  Q_OBJECT

public:
  explicit CXQPlayerDlg(const PlayerServices& services, QWidget* parent = nullptr);
  ~CXQPlayerDlg() override;

  // Window initialisation: controls' state, settings, speech, hotkeys, timer, command-line song.
  bool OnInitDialog();

  // Message pre-processing for every key event of the dialog and its children, and the hotkey
  // actions posted by the keyboard hook. Answers true when the event is consumed.
  bool PreTranslateMessage(QObject* target, QEvent* event);
  void OnHotkey(unsigned id);
  // Start-up steps of the keyboard work: accelerator table 129 into m_hAccel, the 21 hotkeys.
  void LoadAccelerators();
  void RegisterGlobalHotkeys();

  // Runs the handler of a command id (a button's id; accelerators and clicks come here).
  // Answers false when the id has no handler.
  bool OnCommand(int id);

  // Window handlers.
  void OnSysCommand(unsigned nID);
  void OnListDblClk();

  // Transport.
  void OnPlayPause();
  void OnStop();
  void OnRewind();
  void OnFastForward();
  void OnVolumeDown();
  void OnVolumeUp();

  // Song list, track selection and play modes.
  void OnChooseFiles();
  int LoadPlaylistFile(const QString& path);
  int PlayItem(int index);
  void OnNextSong();
  void OnPrevSong();
  void OnPlayMode();

  // Timer tick and lyrics.
  void OnTimer();
  int LoadLyrics(QString path);
  void StepLyrics();

  // The control with a dialog id (1, 3, 5, 6, 7, 8, 200, 201, 1060, 1560, 1001, 1002, 1003).
  QWidget* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const QString& text);
  QString GetDlgItemText(int id) const;

  // Sends one command string to the audio channel.
  unsigned SendMci(const QString& command, char16_t* answer = nullptr, unsigned answerLen = 0);

  // The open-file dialog; tests replace it. Answers false when it was left other than with OK.
  std::function<bool(QStringList* paths)> m_runOpenFileDialog;

  // State record.
  QIcon m_hIcon;
  const AcceleratorTable* m_hAccel = nullptr;
  CMorvSAPI m_speech;
  QString m_lrcText;
  int m_lrcOffset = 0;
  int m_readLrc = 0;
  int m_playMode = 0;
  int m_volume = 0;
  int m_hidden = 0;
  int m_selPos = 0;
  QString m_curPath;
  QListWidget* m_list = nullptr;
  int m_curIndex = 0;
  char16_t m_mciBuf[256] = {};
  std::vector<QString> m_playlist;

  // Timer 0, every 10 ms.
  QTimer* m_timer = nullptr;
  // Runs after every tick (the desktop media interface compares its state here); may be empty.
  std::function<void()> m_afterTick;

  // A close request ends the dialog; the default command (Enter) is play/pause, never the end.
  void reject() override;
  void accept() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;  // calls PreTranslateMessage
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void CreateControls();
  void RunQuit();
  bool RunOpenFileDialogDefault(QStringList* paths);

  PlayerServices m_services;
  QMenu* m_sysMenu = nullptr;  // the window menu holding the About item
  std::vector<QWidget*> m_controls;
  int m_lastLyricMatch = -1;
};
