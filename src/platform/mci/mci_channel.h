// The audio channel: carries out the twelve command strings with the alias "sound" over a sound
// device. The playback logic talks to sound through SendString alone. UI thread only.
//
// "open "<path>" alias sound notify" never waits on the file: the device opens on a thread of the
// channel's while the window goes on, and the outcome comes to the open notice, on the UI thread,
// from the event loop. Until then the song counts as open: it is closed by "close sound", and the
// commands for it are taken at once, answered as the contract says (its length is not known yet:
// an empty answer) and carried out in their order once the file is ready.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/mci/sound_device.h"

class QObject;
struct MciCommand;

// SendString's answers. No caller needs more than "zero or not"; the values help a debugger.
enum MciError : unsigned {
  kMciOk = 0,
  kMciUnknownCommand = 1,  // not one of the twelve forms (or another alias)
  kMciNotOpen = 2,         // nothing is open
  kMciAlreadyOpen = 3,     // open while a song is open: the open song is left alone
  kMciOpenFailed = 4,      // missing, empty, undecodable or too slow to open: nothing is open
  kMciDeviceFailed = 5,    // the device refused the operation
  kMciAnswerTooLong = 6,   // the answer did not fit answerLen: an empty text was written instead
};

class MciChannel {
public:
  // How long an open may wait for the file to be ready before it fails: the plain open holds the
  // window meanwhile; the notify form waits longer, since nothing waits for it (a network share
  // may take seconds to hand over a large tag).
  static constexpr int kOpenDeadlineMs = 2000;
  static constexpr int kNotifyOpenDeadlineMs = 10000;

  // Receives the outcome of every open sent with "notify" that SendString took (answered 0):
  // true when the song is open. Called at once, inside SendString, by a device whose opens do not
  // wait; otherwise later from the event loop, unless "close sound" came first.
  using OpenNotice = std::function<void(bool opened)>;

  explicit MciChannel(std::unique_ptr<SoundDevice> device);
  ~MciChannel();

  // Carries out one command. Answers 0 on success, a non-zero error code otherwise (the command
  // then had no effect). answer/answerLen receive the reply of status queries: never more than
  // answerLen characters are written and the text is always NUL-terminated; an empty text when
  // nothing is open or the command fails. answer may be null with answerLen 0.
  unsigned SendString(const char16_t* command, char16_t* answer, unsigned answerLen);

  void SetOpenNotice(OpenNotice notice) { m_openNotice = std::move(notice); }
  // Why the last open that failed did, as the open notice or the plain open's answer told it;
  // NoFailure after one that opened.
  OpenFailure LastOpenFailure() const { return m_lastOpenFailure; }
  // What the open song streams (an address: live or not, buffering, its station and title);
  // default while nothing is open and for a local file. A song still opening tells only whether
  // it is an address.
  StreamState Stream();
  // True while an open sent with "notify" waits for its outcome to be told.
  bool Opening() const { return m_opening != nullptr; }

  SoundDevice& Device();

private:
  struct OpeningSong;
  struct OpenJob;
  unsigned ExecuteWhileOpening(const MciCommand& command, std::u16string* reply);
  void StartOpenJob();
  void FinishOpenJob(std::shared_ptr<OpenJob> job);

  std::unique_ptr<SoundDevice> m_device;
  OpenNotice m_openNotice;
  OpenFailure m_lastOpenFailure = OpenFailure::NoFailure;
  // The song that is opening as far as the caller knows; empty when none is.
  std::unique_ptr<OpeningSong> m_opening;
  // The device's open in progress on m_thread. Its song may have been closed since (then
  // m_opening is empty or a newer song that waits for the device).
  std::shared_ptr<OpenJob> m_job;
  std::thread m_thread;
  std::unique_ptr<QObject> m_context;  // receives the job's end on the UI thread
};
