// The audio channel: carries out the twelve command strings with the alias "sound" over a sound
// device. The playback logic talks to sound through SendString alone. UI thread only.
#pragma once

#include <memory>

class SoundDevice;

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
  // How long an open may wait for the file to be ready before it fails.
  static constexpr int kOpenDeadlineMs = 2000;

  explicit MciChannel(std::unique_ptr<SoundDevice> device);
  ~MciChannel();

  // Carries out one command. Answers 0 on success, a non-zero error code otherwise (the command
  // then had no effect). answer/answerLen receive the reply of status queries: never more than
  // answerLen characters are written and the text is always NUL-terminated; an empty text when
  // nothing is open or the command fails. answer may be null with answerLen 0.
  unsigned SendString(const char16_t* command, char16_t* answer, unsigned answerLen);

  SoundDevice& Device();

private:
  std::unique_ptr<SoundDevice> m_device;
};
