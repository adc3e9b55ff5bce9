#include "platform/mci/mci_channel.h"

#include <string>

#include "platform/mci/mci_command.h"
#include "platform/mci/sound_device.h"

namespace {

// Writes text as a NUL-terminated answer of at most answerLen characters. A text that does not
// fit is not cut (a cut number would read as another number): an empty text is written instead.
bool WriteAnswer(const std::u16string& text, char16_t* answer, unsigned answerLen) {
  if (!answer || answerLen == 0) return true;  // the caller did not ask for the reply
  if (text.size() >= answerLen) {
    answer[0] = u'\0';
    return false;
  }
  text.copy(answer, text.size());
  answer[text.size()] = u'\0';
  return true;
}

std::u16string Decimal(int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string ModeWord(SoundMode mode) {
  switch (mode) {
    case SoundMode::Playing: return u"playing";
    case SoundMode::Paused: return u"paused";
    case SoundMode::Stopped: break;
  }
  return u"stopped";
}

// Carries out a parsed command; a query's reply goes to *reply.
unsigned Execute(SoundDevice& device, const MciCommand& command, std::u16string* reply) {
  if (command.verb == MciVerb::Open) {
    if (device.IsOpen()) return kMciAlreadyOpen;
    return device.Open(command.path, MciChannel::kOpenDeadlineMs) ? kMciOk : kMciOpenFailed;
  }
  if (!device.IsOpen()) return kMciNotOpen;
  const auto done = [](bool ok) { return ok ? kMciOk : kMciDeviceFailed; };
  switch (command.verb) {
    case MciVerb::Open: break;
    case MciVerb::Close: return done(device.Close());
    case MciVerb::Play: return done(device.Play());
    case MciVerb::Pause: return done(device.Pause());
    case MciVerb::Resume: return done(device.Resume());
    case MciVerb::Seek: return done(device.Seek(command.number));
    case MciVerb::SetVolume: return done(device.SetVolume(static_cast<int>(command.number)));
    case MciVerb::StatusPosition:
      if (const auto ms = device.PositionMs()) *reply = Decimal(*ms);
      break;
    case MciVerb::StatusLength:
      if (const auto ms = device.LengthMs()) *reply = Decimal(*ms);
      break;
    case MciVerb::StatusMode:
      if (const auto mode = device.Mode()) *reply = ModeWord(*mode);
      break;
    case MciVerb::StatusVolume:
      if (const auto volume = device.Volume()) *reply = Decimal(*volume);
      break;
  }
  return reply->empty() ? kMciDeviceFailed : kMciOk;
}

}  // namespace

MciChannel::MciChannel(std::unique_ptr<SoundDevice> device) : m_device(std::move(device)) {}

MciChannel::~MciChannel() = default;

SoundDevice& MciChannel::Device() { return *m_device; }

unsigned MciChannel::SendString(const char16_t* command, char16_t* answer, unsigned answerLen) {
  if (answer && answerLen > 0) answer[0] = u'\0';
  const std::optional<MciCommand> parsed =
      command ? ParseMciCommand(command) : std::optional<MciCommand>();
  if (!parsed) return kMciUnknownCommand;
  std::u16string reply;
  const unsigned result = Execute(*m_device, *parsed, &reply);
  if (result != kMciOk) return result;
  return WriteAnswer(reply, answer, answerLen) ? kMciOk : kMciAnswerTooLong;
}
