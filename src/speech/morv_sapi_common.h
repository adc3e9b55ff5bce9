// Rules the facade and both engines share: stepping through the voices with wrap-around, the
// spoken status texts, the copy rule of the name operations and counting the output devices.
#pragma once

#include <string>
#include <string_view>

#include "platform/audio/audio_devices.h"

// The voice after (forward) or before current among voices 1..count, wrapping at both ends.
// Callers refuse current 0 first. With count 0 forward gives 1 and backward current - 1.
unsigned NextVoiceIndex(unsigned current, unsigned count, bool forward);

// The words of a setting's status texts: {at the limit, otherwise} going up and going down.
struct StatusWords {
  const char16_t* upLimit;
  const char16_t* up;
  const char16_t* downLimit;
  const char16_t* down;
};
inline constexpr StatusWords kSpeedWords{u"最快", u"加快", u"最慢", u"减慢"};
inline constexpr StatusWords kPitchWords{u"最高", u"升高", u"最低", u"降低"};
inline constexpr StatusWords kVolumeWords{u"最大", u"增大", u"最小", u"减小"};

// The text spoken after a step to percent value: the number, then the limit word at 100 going
// up or at 0 going down, otherwise the plain word ("51加快", "100最快").
std::u16string StepStatusText(unsigned value, bool up, const StatusWords& words);
// The text a device switch answers: the device's number from 1, then its name ("2Speakers").
std::u16string DeviceStatusText(unsigned long long number, std::u16string_view name);

// The copy rule of the name operations: writes name and its terminator into buf when it fits and
// answers written; answers length + 1 when it does not fit (or buf is null or size 0).
int CopyName(const std::u16string& name, char16_t* buf, unsigned size, int written);

// The number of output devices query answers for: the first index it refuses ends the list.
template <typename Query>
unsigned CountAudioDevices(Query query) {
  unsigned count = 0;
  AudioDeviceInfo info;
  while (query(count, &info)) ++count;
  return count;
}
