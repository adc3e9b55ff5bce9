#include "platform/mci/mci_channel.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mci/mci_command.h"
#include "platform/mci/song_address.h"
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

// One open on the channel's thread. The thread writes opened, then hands the job back; closed is
// the UI thread's alone: its song was closed before the device was done.
struct MciChannel::OpenJob {
  std::u16string path;
  bool opened = false;
  OpenFailure failure = OpenFailure::NoFailure;
  bool closed = false;
};

// The song as the caller sees it while the device opens it: what it was told, kept to be carried
// out in order, and the place, mode and volume those commands give by the contract.
struct MciChannel::OpeningSong {
  std::u16string path;
  std::shared_ptr<OpenJob> job;  // null while an earlier, closed song's open holds the device
  std::vector<MciCommand> later;
  int64_t positionMs = 0;
  SoundMode mode = SoundMode::Stopped;
  int volume = 1000;
};


MciChannel::MciChannel(std::unique_ptr<SoundDevice> device)
    : m_device(std::move(device)), m_context(std::make_unique<QObject>()) {}

MciChannel::~MciChannel() {
  // An open in progress ends within its deadline; its song is released with the device.
  if (m_thread.joinable()) m_thread.join();
}

void MciChannel::StartOpenJob() {
  m_job = std::make_shared<OpenJob>(OpenJob{m_opening->path});
  m_opening->job = m_job;
  m_thread = std::thread([this, job = m_job] {
    job->opened = m_device->Open(job->path, kNotifyOpenDeadlineMs);
    job->failure = m_device->LastOpenFailure();
    QMetaObject::invokeMethod(
        m_context.get(), [this, job] { FinishOpenJob(job); }, Qt::QueuedConnection);
  });
}

void MciChannel::FinishOpenJob(std::shared_ptr<OpenJob> job) {  // a copy: m_job is reset below
  if (job != m_job) return;  // already finished by a plain open that waited for it
  m_thread.join();
  m_job.reset();
  if (job->closed) {
    if (job->opened) m_device->Close();
    if (m_opening) StartOpenJob();  // a newer song waited for the device
    return;
  }
  const std::unique_ptr<OpeningSong> opening = std::move(m_opening);
  m_lastOpenFailure = job->failure;
  if (job->opened) {
    std::u16string ignored;
    for (const MciCommand& command : opening->later) Execute(*m_device, command, &ignored);
  }
  if (m_openNotice) m_openNotice(job->opened);
}

unsigned MciChannel::ExecuteWhileOpening(const MciCommand& command, std::u16string* reply) {
  OpeningSong& song = *m_opening;
  switch (command.verb) {
    case MciVerb::Open: return kMciAlreadyOpen;
    case MciVerb::Close:
      if (song.job) song.job->closed = true;
      m_opening.reset();
      return kMciOk;
    case MciVerb::Play:
    case MciVerb::Resume:
      if (command.verb == MciVerb::Play || song.mode == SoundMode::Paused) song.mode = SoundMode::Playing;
      break;
    case MciVerb::Pause:
      if (song.mode == SoundMode::Playing) song.mode = SoundMode::Paused;
      break;
    case MciVerb::Seek:  // the length is not known yet: only the start bounds the target
      song.positionMs = std::max<int64_t>(command.number, 0);
      song.mode = SoundMode::Stopped;
      break;
    case MciVerb::SetVolume:
      song.volume = static_cast<int>(std::clamp<int64_t>(command.number, 0, 1000));
      break;
    case MciVerb::StatusPosition: *reply = Decimal(song.positionMs); return kMciOk;
    case MciVerb::StatusLength: return kMciDeviceFailed;
    case MciVerb::StatusMode: *reply = ModeWord(song.mode); return kMciOk;
    case MciVerb::StatusVolume: *reply = Decimal(song.volume); return kMciOk;
  }
  song.later.push_back(command);
  return kMciOk;
}

SoundDevice& MciChannel::Device() { return *m_device; }

StreamState MciChannel::Stream() {
  if (m_opening) {
    StreamState opening;
    opening.address = IsSongAddress(QString::fromStdU16String(m_opening->path));
    return opening;
  }
  // A closed song's open may still hold the device: nothing is open then.
  if (m_job || !m_device->IsOpen()) return {};
  return m_device->Stream();
}

unsigned MciChannel::SendString(const char16_t* command, char16_t* answer, unsigned answerLen) {
  if (answer && answerLen > 0) answer[0] = u'\0';
  const std::optional<MciCommand> parsed =
      command ? ParseMciCommand(command) : std::optional<MciCommand>();
  if (!parsed) return kMciUnknownCommand;
  std::u16string reply;
  unsigned result = kMciOk;
  if (m_opening) {
    result = ExecuteWhileOpening(*parsed, &reply);
  } else if (m_job && !(parsed->verb == MciVerb::Open && !parsed->notify)) {
    // A closed song's open still holds the device: nothing is open, and a new song waits.
    if (parsed->verb != MciVerb::Open) return kMciNotOpen;
    m_opening = std::make_unique<OpeningSong>(OpeningSong{parsed->path});
    return kMciOk;
  } else if (parsed->verb == MciVerb::Open && parsed->notify) {
    if (m_device->IsOpen()) return kMciAlreadyOpen;
    if (!m_device->OpenMayWait()) {
      const bool opened = m_device->Open(parsed->path, kOpenDeadlineMs);
      m_lastOpenFailure = m_device->LastOpenFailure();
      if (m_openNotice) m_openNotice(opened);
      return kMciOk;
    }
    m_opening = std::make_unique<OpeningSong>(OpeningSong{parsed->path});
    StartOpenJob();
    return kMciOk;
  } else {
    // The plain open waits: for a closed song's open still in progress too.
    if (m_job) FinishOpenJob(m_job);
    result = Execute(*m_device, *parsed, &reply);
    if (parsed->verb == MciVerb::Open && result != kMciAlreadyOpen)
      m_lastOpenFailure = m_device->LastOpenFailure();
  }
  if (result != kMciOk) return result;
  return WriteAnswer(reply, answer, answerLen) ? kMciOk : kMciAnswerTooLong;
}
