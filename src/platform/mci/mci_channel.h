// The audio channel: carries out the twelve command strings with the alias "sound" over a sound
// device. The playback logic talks to sound through SendString alone. UI thread only.
#pragma once

#include <memory>

class SoundDevice;

class MciChannel {
public:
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
