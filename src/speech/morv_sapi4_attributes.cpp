// The older engine's speed, pitch and volume: percentages mapped onto each mode's own ranges,
// read from the mode when it opens, and the up/down steps with their spoken status texts.
#include "speech/morv_sapi4.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kTextBufferChars = 256;

// min + (max - min) x p / 100, rounded up when not whole. The product of whole numbers is exact
// in a double, so a whole result is never pushed up by rounding error.
double EngineValue(double min, double max, unsigned percent) {
  return std::ceil(min + (max - min) * percent / 100.0);
}

}  // namespace

void CMorvSAPI4::ReadRanges() {
  // Three independent blocks; each stops at its first failing call.
  do {
    uint32_t current;
    if (TtsFailed(m_attributes->SpeedGet(&current))) break;
    if (TtsFailed(m_attributes->SpeedSet(kTtsMinSpeed))) break;
    if (TtsFailed(m_attributes->SpeedGet(&m_speedMin))) break;
    if (TtsFailed(m_attributes->SpeedSet(kTtsMaxSpeed))) break;
    if (TtsFailed(m_attributes->SpeedGet(&m_speedMax))) break;
    if (TtsFailed(m_attributes->SpeedSet(current))) break;
    if (m_speedMax != m_speedMin) m_speed = (current - m_speedMin) * 100u / (m_speedMax - m_speedMin);
  } while (false);

  do {
    uint16_t current;
    if (TtsFailed(m_attributes->PitchGet(&current))) break;
    if (TtsFailed(m_attributes->PitchSet(kTtsMinPitch))) break;
    if (TtsFailed(m_attributes->PitchGet(&m_pitchMin))) break;
    if (TtsFailed(m_attributes->PitchSet(kTtsMaxPitch))) break;
    if (TtsFailed(m_attributes->PitchGet(&m_pitchMax))) break;
    if (TtsFailed(m_attributes->PitchSet(current))) break;
    int percent;
    if (GetPitch(&percent)) m_pitch = uint32_t(percent);
  } while (false);

  do {
    uint32_t current;
    if (TtsFailed(m_attributes->VolumeGet(&current))) break;
    if (TtsFailed(m_attributes->VolumeSet(kTtsMinVolume))) break;
    if (TtsFailed(m_attributes->VolumeGet(&m_volumeMin))) break;
    if (TtsFailed(m_attributes->VolumeSet(kTtsMaxVolume))) break;
    if (TtsFailed(m_attributes->VolumeGet(&m_volumeMax))) break;
    if (TtsFailed(m_attributes->VolumeSet(current))) break;
    int percent;
    if (GetVolume(&percent)) m_volume = uint32_t(percent);
  } while (false);
}

int CMorvSAPI4::SetSpeed(unsigned percent) {
  if (percent > 100) return 0;
  Stop();
  if (!m_attributes) return 0;
  const double value = EngineValue(m_speedMin, m_speedMax, percent);
  if (TtsFailed(m_attributes->SpeedSet(uint32_t(value)))) return 0;
  m_speed = percent;
  return 1;
}

int CMorvSAPI4::GetSpeed(int* percent) {
  uint32_t value;
  if (!m_attributes || TtsFailed(m_attributes->SpeedGet(&value))) return 0;
  *percent = int(m_speed);  // the remembered value, not the one read
  return 1;
}

int CMorvSAPI4::SetPitch(unsigned percent) {
  if (percent > 100 || !m_attributes) return 0;
  const uint16_t value = uint16_t(EngineValue(m_pitchMin, m_pitchMax, percent));
  if (TtsFailed(m_attributes->PitchSet(value))) return 0;
  m_pitch = percent;
  return 1;
}

int CMorvSAPI4::GetPitch(int* percent) {
  uint16_t value;
  if (!m_attributes || TtsFailed(m_attributes->PitchGet(&value))) return 0;
  // Signed arithmetic on the 16-bit values; a range without width reads as 0.
  const int width = int(m_pitchMax) - int(m_pitchMin);
  *percent = width == 0 ? 0 : (int(value) - int(m_pitchMin)) * 100 / width;
  return 1;
}

int CMorvSAPI4::SetVolume(unsigned percent) {
  if (percent > 100 || !m_attributes) return 0;
  const uint16_t value =
      uint16_t(EngineValue(m_volumeMin & 0xFFFF, m_volumeMax & 0xFFFF, percent));
  if (TtsFailed(m_attributes->VolumeSet(uint32_t(value)))) return 0;
  m_volume = percent;
  return 1;
}

int CMorvSAPI4::GetVolume(int* percent) {
  uint32_t value;
  if (!m_attributes || TtsFailed(m_attributes->VolumeGet(&value))) return 0;
  // Unsigned arithmetic on the low 16 bits; a range without width reads as 0.
  const uint32_t min = m_volumeMin & 0xFFFF;
  const uint32_t width = (m_volumeMax & 0xFFFF) - min;
  *percent = width == 0 ? 0 : int(((value & 0xFFFF) - min) * 100u / width);
  return 1;
}

int CMorvSAPI4::StepUp(unsigned base, Setter set, const char16_t* atLimit,
                       const char16_t* otherwise) {
  const unsigned value = std::min(base + 1, 100u);
  if (!(this->*set)(value)) return 0;
  std::u16string text = QString::number(value).toStdU16String() + (value == 100 ? atLimit : otherwise);
  text.resize(std::min(text.size(), kTextBufferChars - 1));
  Speak(text.c_str(), 0);
  return 1;
}

int CMorvSAPI4::StepDown(unsigned base, Setter set, const char16_t* atLimit,
                         const char16_t* otherwise) {
  const unsigned value = base == 0 ? 0 : base - 1;
  if (!(this->*set)(value)) return 0;
  std::u16string text = QString::number(value).toStdU16String() + (value == 0 ? atLimit : otherwise);
  text.resize(std::min(text.size(), kTextBufferChars - 1));
  Speak(text.c_str(), 0);
  return 1;
}

int CMorvSAPI4::SpeedUp() { return StepUp(m_speed, &CMorvSAPI4::SetSpeed, u"最快", u"加快"); }
int CMorvSAPI4::SpeedDown() { return StepDown(m_speed, &CMorvSAPI4::SetSpeed, u"最慢", u"减慢"); }
int CMorvSAPI4::PitchUp() { return StepUp(m_pitch, &CMorvSAPI4::SetPitch, u"最高", u"升高"); }
int CMorvSAPI4::PitchDown() { return StepDown(m_pitch, &CMorvSAPI4::SetPitch, u"最低", u"降低"); }
int CMorvSAPI4::VolumeUp() { return StepUp(m_volume, &CMorvSAPI4::SetVolume, u"最大", u"增大"); }
int CMorvSAPI4::VolumeDown() { return StepDown(m_volume, &CMorvSAPI4::SetVolume, u"最小", u"减小"); }
