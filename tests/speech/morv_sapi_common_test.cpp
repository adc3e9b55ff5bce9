// The rules the facade and both engines share: voice wrap-around, status texts and name copies.
#include "speech/morv_sapi_common.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MorvSapiCommon, NextVoiceWrapsAtBothEnds) {
  struct Case {
    unsigned current, count;
    bool forward;
    unsigned next;
  };
  const Case cases[] = {
      {1, 3, true, 2},  {3, 3, true, 1},  {5, 3, true, 1},   // past the end starts again at 1
      {2, 3, false, 1}, {1, 3, false, 3}, {5, 3, false, 4},  // above the count steps down by one
      {1, 1, true, 1},  {1, 1, false, 1},
      {1, 0, true, 1},  {1, 0, false, 0}, {2, 0, false, 1},  // no voices at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextVoiceIndex(c.current, c.count, c.forward), c.next)
        << c.current << " of " << c.count << (c.forward ? " forward" : " backward");
}

TEST(MorvSapiCommon, StatusTextsNameTheNumberThenTheWord) {
  EXPECT_EQ(StepStatusText(51, true, kSpeedWords), u"51加快");
  EXPECT_EQ(StepStatusText(100, true, kSpeedWords), u"100最快");
  EXPECT_EQ(StepStatusText(0, true, kPitchWords), u"0升高");  // the limit word going up is at 100 only
  EXPECT_EQ(StepStatusText(100, false, kPitchWords), u"100降低");
  EXPECT_EQ(StepStatusText(0, false, kVolumeWords), u"0最小");
  EXPECT_EQ(DeviceStatusText(2, u"Speakers"), u"2Speakers");
  // The text fits a buffer of 256 characters with its terminator.
  const std::u16string text = DeviceStatusText(12, std::u16string(300, u'x'));
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 3), u"12x");
}

TEST(MorvSapiCommon, CopyNameWritesOnlyWhatFits) {
  const std::u16string name = u"Anna";
  char16_t buf[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(CopyName(name, buf, 4, 1), 5);  // one short: nothing written, the size needed
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(CopyName(name, nullptr, 8, 1), 5);
  EXPECT_EQ(CopyName(name, buf, 0, 1), 5);
  EXPECT_EQ(CopyName(name, buf, 5, 1), 1);
  EXPECT_EQ(std::u16string(buf), u"Anna");
  EXPECT_EQ(buf[5], u'#');
}

TEST(MorvSapiCommon, DeviceCountEndsAtTheFirstRefusal) {
  const auto threeDevices = [](unsigned index, AudioDeviceInfo* info) {
    info->name = u"dev";
    return index < 3;
  };
  EXPECT_EQ(CountAudioDevices(threeDevices), 3u);
  EXPECT_EQ(CountAudioDevices([](unsigned, AudioDeviceInfo*) { return false; }), 0u);
}

}  // namespace
