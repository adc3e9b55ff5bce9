// The older engine's speed, pitch and volume: percentages mapped onto each mode's own ranges,
// read from the mode when it opens, and the up/down steps with their spoken status texts.
#include "speech/morv_sapi4.h"

#include <algorithm>
#include <cmath>

#include "speech/morv_sapi_common.h"

namespace {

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

int CMorvSAPI4::Step(unsigned base, Setter set, const StatusWords& words, bool up) {
  const unsigned value = up ? std::min(base + 1, 100u) : (base == 0 ? 0 : base - 1);
  if (!(this->*set)(value)) return 0;
  Speak(StepStatusText(value, up, words).c_str(), 0);
  return 1;
}

int CMorvSAPI4::SpeedUp() { return Step(m_speed, &CMorvSAPI4::SetSpeed, kSpeedWords, true); }
int CMorvSAPI4::SpeedDown() { return Step(m_speed, &CMorvSAPI4::SetSpeed, kSpeedWords, false); }
int CMorvSAPI4::PitchUp() { return Step(m_pitch, &CMorvSAPI4::SetPitch, kPitchWords, true); }
int CMorvSAPI4::PitchDown() { return Step(m_pitch, &CMorvSAPI4::SetPitch, kPitchWords, false); }
int CMorvSAPI4::VolumeUp() { return Step(m_volume, &CMorvSAPI4::SetVolume, kVolumeWords, true); }
int CMorvSAPI4::VolumeDown() { return Step(m_volume, &CMorvSAPI4::SetVolume, kVolumeWords, false); }
