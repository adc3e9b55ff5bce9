// The player window: owns all run-time state of the player. Its handlers live in the files of
// their subsystem (playback/, lyrics/, app/keyboard_commands.cpp); this header is the one record.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/player_actions.h"
#include "lyrics/lyric_key_index.h"
#include "playback/current_song_info.h"
#include "playback/session_keeper.h"
#include "playback/station_watch.h"
#include "platform/registry/registry_store.h"
#include "platform/tags/song_tags.h"
#include "speech/morv_sapi.h"

class HookPlatform;
class QListWidget;
class QPushButton;
class QLabel;
class QTimer;
class QMenu;
class MciChannel;
class SongTagReader;
struct AcceleratorTable;
struct CommandLine;

// Everything the window is given from outside: the program chooses the real back ends in
// CXQPlayerApp::InitInstance, tests hand it fakes. Nothing reaches the window another way.
struct PlayerServices {
  MciChannel* mci = nullptr;                 // the audio channel (required)
  CMorvSAPI::EngineFactory makeSapi4;        // speech engines; empty: that engine is absent
  CMorvSAPI::EngineFactory makeSapi5;
  QStringList arguments;                     // the command line, the program first
  HookPlatform* hookPlatform = nullptr;      // the global key source; null: no global hotkeys
  std::function<void(unsigned type)> beep;   // the feedback beep; empty: silent
  QString hivePath;                          // the settings hive; empty: the user's own
  QString sessionFolder;                     // the last session's folder; empty: none is kept
  // The open-file dialog: fills *paths and answers true when left with OK; empty: the real one.
  std::function<bool(QStringList* paths)> openFileDialog;
  // How one song's tags are read, on a worker thread; empty: ReadSongTags.
  std::function<SongTags(const QString& path)> readSongTags;
  // The most songs one folder adds (a test lowers it); 0: the program's own cap.
  qsizetype folderSongCap = 0;
};

// The play modes as stored in "sound_re"; a stored value out of range is kept as it is.
enum PlayMode : int {
  kPlaySequential = 0,
  kPlayRepeatOne = 1,
  kPlayRepeatList = 2,
};
// The caption and spoken name of a play mode; null for a mode out of range.
const char16_t* PlayModeName(int mode);

// What observers (the desktop media interface) read of the window: one copy, taken at once.
struct PlayerSnapshot {
  // Where the song stands and how long it is, in ms, as the tick or a handler last read them;
  // empty: no song open.
  std::optional<qint64> positionMs;
  std::optional<qint64> lengthMs;
  QString playCaption;      // "播放", "暂停" or "继续"
  int curIndex = 0;
  QString curPath;
  QString title;            // the current song's row text; empty when the row is gone
  SongTags tags;            // the current song's tags once read, without the lyrics; empty before
  int rows = 0;
  int playMode = kPlaySequential;
  int volume = 0;
  QString lyricLine;
  StreamState stream;       // an address's stream as the tick last read it; default for a file
  bool hidden = false;
  bool operator==(const PlayerSnapshot&) const = default;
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
  // Runs the action of a hotkey id (see PlayerActions); an unknown id does nothing.
  void OnHotkey(unsigned id);
  void RunAction(PlayerActionId id);
  // Start-up steps of the keyboard work: accelerator table 129 into m_hAccel, the hotkeys.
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
  // Appends songs, folders and playlist files to the list in order, each playlist's and folder's
  // songs in its place. A playlist that cannot be read is left out. Answers how many rows were added.
  int AppendFiles(const QStringList& paths);
  // Appends the songs under a folder, sub-folders included, in natural order; a folder with more
  // songs than the cap adds the first ones and says so.
  void AppendFolderSongs(const QString& folder);
  // Replaces the list with these songs, folders and playlist files and plays the first, as
  // choosing them in the open-file dialog does (the desktop media interface's OpenUri).
  void OpenFiles(const QStringList& paths);
  // Starts the song at index. The file opens without holding the window; a song that turns out
  // unplayable is passed over onwards, or backwards when passStep is -1 (previous song).
  int PlayItem(int index, int passStep = 1);
  void OnNextSong();
  void OnPrevSong();
  void OnPlayMode();

  // The last session (session_keeping.cpp). At start, given no songs: the list of the last run
  // comes back (read off the UI thread) with its song opened and paused at its place, unless
  // --no-resume; songsListed: the command line listed songs, which are the session from now.
  // Nothing is kept without a session folder.
  void BeginSession(const CommandLine& line, bool songsListed);
  // Run by the timer tick: the keeper writes the session when it is due.
  void KeepSession();
  // Writes the session as it stands (the window ends), waiting up to kSessionEndWaitMs for it.
  void SaveSession();
  static constexpr int kSessionEndWaitMs = 900;
  // Decides what of the last session is kept and when; null before BeginSession.
  SessionKeeper* m_session = nullptr;

  // The other hotkey actions.
  void OnQuit();
  void OnShowHide();
  void OnNextOutputDevice();
  void OnSpeechFaster();
  void OnSpeechSlower();
  void OnSpeechLouder();
  void OnSpeechSofter();
  void OnNextVoice();
  void OnReadLyrics();
  void OnLyricsLater();
  void OnLyricsEarlier();
  // Says the current song with its position and length, or that no song is open. A station is
  // said by its name, the title it plays and how long it has played.
  void OnNowPlaying();

  // Stations and songs on the network (station.cpp). Run by the tick: says that the stream
  // buffers or connects again, and each new title (by the read-lyrics setting; it is shown as the
  // lyric line).
  void WatchStation();
  // Rewind and fast forward on a stream that cannot seek: says so and answers true.
  bool RefuseStreamSeek();
  // An address that could not open: the reason, said and logged, without the address's secrets.
  void ReportUnopenedAddress();

  // The current song as it is spoken: "title, artist" from its tags, else its row text. Empty when
  // no song is current.
  QString CurrentSongSpokenName() const;
  // Says the current song after the user moved to another one (next, previous, a new list). The
  // name waits for the song's tags up to CurrentSongInfo::kSongNameWaitMs, then is said from the
  // row text.
  void AnnounceCurrentSong();
  // The current song's tags, lyric file and waiting name, fed by the handlers below and the
  // start of a song; the window does what it answers (ActOnSongInfo).
  CurrentSongInfo m_songInfo;
  // A reader's answer: taken when it is for the current song, dropped otherwise.
  void OnSongTagsRead(quint64 request, const QString& path, const SongTags& tags);
  // The current song's lyric file, read with its tags off the UI thread (found: it exists).
  void OnLyricFileRead(quint64 request, const QString& path, bool found, const std::string& bytes);
  // Opens the window menu by keyboard with its first item current; focus returns where it was.
  void OpenWindowMenu();

  // Handlers for observers that set a value outright (the desktop media interface).
  // The play mode as the play-mode button would reach it: spoken, shown and stored.
  void SetPlayMode(int mode);
  // The music volume 0..1000, sent and stored.
  void SetVolume(int volume);
  // A seek to ms, then play, as rewind and fast forward do.
  void SeekTo(qint64 ms);
  // The song's start place (300 ms), or its very start for a song that cannot seek.
  void SeekToStartPlace();
  // After a seek of the open song: asks where it stands now, keeps that as m_positionMs and
  // emits seeked with it. Nothing is emitted when no song is open.
  void AnnounceSeek();

  // The observable state, and the channel's answer to "status sound <item>" (read-only).
  PlayerSnapshot Snapshot() const;
  QString QuerySound(QStringView item);
  // Announces stateChanged in the loop's next turn when the observable state then differs from
  // the last announced; the changes of one turn (two key presses, say) are announced once.
  void NotifyStateChanged();

  // Timer tick and lyrics.
  void OnTimer();
  // The timer's slot: one tick, then the change signal. The timer rests after a tick that found
  // no song playing before and after it and sent no command, as further ticks would decide nothing.
  void RunTimerTick();
  // Something may change what a tick decides (a command to the audio channel, an action): the
  // timer runs again, at least for one tick. Does nothing once the dialog has ended.
  void WakeTimer();
  void StepLyrics();

  // The control with a dialog id (1, 3, 5, 6, 7, 8, 200, 201, 1060, 1560, 1001, 1002, 1003).
  QWidget* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const QString& text);
  QString GetDlgItemText(int id) const;

  // Sends one command string to the audio channel.
  unsigned SendMci(const QString& command, char16_t* answer = nullptr, unsigned answerLen = 0);

  // The play button's caption: "播放", "暂停" or "继续".
  void SetPlayCaption(const char16_t* caption);
  static constexpr const char16_t* kCaptionPlay = u"播放";
  static constexpr const char16_t* kCaptionPause = u"暂停";
  static constexpr const char16_t* kCaptionResume = u"继续";

  // The settings store over the hive file the window was given.
  RegistryStore m_settings;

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

  // Where the open song stands and how long it is, in ms, as the tick last read them or a
  // handler asked afresh; empty: no song open. m_mciBuf cannot tell this: from a rewind or fast
  // forward until the next tick it holds the seek command. Observers and the timer read these.
  std::optional<qint64> m_positionMs;
  std::optional<qint64> m_lengthMs;

  // Timer 0: every 10 ms, or at the next moment a tick can decide something new, running only
  // while a song plays (see RunTimerTick).
  QTimer* m_timer = nullptr;
  static constexpr int kTickMs = 10;
  // Single shot, CurrentSongInfo::kSongNameWaitMs: how long a move's spoken name waits for the
  // song's tags; its end is fed to m_songInfo.
  QTimer* m_nameWait = nullptr;

  // A close request ends the dialog; the default command (Enter) is play/pause, never the end.
  void reject() override;
  void accept() override;

signals:
  // The song, play state, play mode, volume, lyric line or position changed (after a tick, a
  // command or an action); read Snapshot().
  void stateChanged();
  // A seek moved the open song to ms (rewind, fast forward, SeekTo, stop, or the open song
  // started again); emitted once per seek, inside the handler.
  void seeked(qint64 ms);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;  // calls PreTranslateMessage
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Songs, folders and playlist files dropped on the window are taken as if chosen in the dialog.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void CreateControls();
  bool RunOpenFileDialogDefault(QStringList* paths);
  // The choose-file command once the files are known (the dialog's answer, or files dropped on the
  // window): lists them after what the list holds and plays the first.
  void ListChosenFiles(const QStringList& paths);
  // A folder that held more songs than were listed: logged, and then said or shown.
  void ReportCappedFolder(const QString& folder, qsizetype cap);
  // A playlist file of the choose-file command that cannot be read: a message box, or said aloud
  // and logged while the window is hidden.
  void ReportUnreadablePlaylist(const QString& path);
  // Entries with an address of a scheme the player does not play: logged, and the first said.
  void ReportRefusedAddresses(const QStringList& addresses);
  void Beep();
  void StepLyricOffset(int step);

  PlayerServices m_services;
  QMenu* m_sysMenu = nullptr;  // the window menu holding the About item
  struct Control {
    int id;
    QWidget* widget;
  };
  std::vector<Control> m_controls;  // the template's controls with their dialog ids, in order
  int m_lastLyricMatch = -1;
  LyricKeyIndex m_lyricIndex;   // the key starts of m_lrcText, rebuilt when the text changes
  bool m_timerWoken = false;    // a command was sent since the current tick began
  bool m_timerRetired = false;  // the dialog has ended: the timer stays stopped
  bool m_playedAfterTick = false;  // the song played when the last tick ended
  // A song that cannot open is passed over by the next tick as if it had ended.
  void NoteUnplayableSong(bool opened);
  // Says that the current song cannot play ("无法播放 NAME"); the device has logged why.
  void ReportUnplayableSong();
  void PassOverUnplayableSong(int n);
  int m_openPassStep = 1;  // the pass direction of the song being opened
  int m_passOverStep = 0;  // 0: nothing to pass over; 1: onwards by the play mode; -1: backwards
  int m_failedInRow = 0;   // songs in a row that could not open; a whole list of them ends playback
  void AnnounceStateChanged();
  // Reads the current song's tags and lyric file off the UI thread, for m_songInfo.
  SongTagReader* m_tagReader = nullptr;
  // Does what the song's information answered: takes its lyrics (lyricFile: the lyric file's
  // bytes, when the answer is about them), says its name and a lyric line, bounds the name's wait.
  void ActOnSongInfo(const CurrentSongInfo::Answer& answer, const std::string& lyricFile = {});
  // A lyric line (or a station's title) to be said: now, or after a name that waits.
  void SpeakLyricLine(const QString& line);
  // The start of a song of the list: its lyric file and tags asked for, the song opened without
  // holding the window. standAtMs empty: it plays (PlayItem); else it stands paused there, as the
  // last session's song comes back. Answers 0 when index is outside the list.
  int StartSong(int index, int passStep, std::optional<qint64> standAtMs);
  // A standing song's open has ended: a song that did not open stays current with its place kept.
  void FinishStandingOpen(bool opened);
  std::optional<qint64> m_standingOpen;  // the place of a standing song whose open is awaited
  void OnSessionLoaded(const Session& session);
  QList<PlaylistEntry> SessionSongs() const;
  SessionKeeper::View SessionView() const;  // what the window shows, for the keeper
  StationWatch m_stationWatch;  // what has been said of the current address's stream
  PlayerSnapshot m_announced;  // the state as stateChanged last announced it
  bool m_announcePending = false;
};
