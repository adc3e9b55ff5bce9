// What is a path and what an address, and how an address is shown without its secrets.
#include <gtest/gtest.h>

#include "platform/mci/song_address.h"

namespace {

TEST(SongAddress, WhatAnEntryIsReadAs) {
  struct Case {
    QString entry;
    SongSource source;
    QString refusedScheme;
  } cases[] = {
      {"/music/a.mp3", SongSource::Path, ""},
      {"relative/b.flac", SongSource::Path, ""},
      {"/music/with: colon://inside.mp3", SongSource::Path, ""},
      {"C:\\Music\\a.mp3", SongSource::Path, ""},
      {"file:///etc/passwd", SongSource::Path, ""},
      {"FILE:///m/a.mp3", SongSource::Path, ""},
      {"http://radio.example.org/live", SongSource::Address, ""},
      {"HTTPS://radio.example.org:8443/live.mp3", SongSource::Address, ""},
      {"ftp://files.example.org/a.mp3", SongSource::Refused, "ftp"},
      {"SMB://server/share/a.mp3", SongSource::Refused, "smb"},
      {"rtsp://cam/x", SongSource::Refused, "rtsp"},
      {"http:/one-slash", SongSource::Path, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SongSourceOf(c.entry), c.source) << c.entry.toStdString();
    EXPECT_EQ(RefusedScheme(c.entry), c.refusedScheme) << c.entry.toStdString();
  }
}

TEST(SongAddress, ShownWithoutPasswordQueryOrFragment) {
  const QString longPath(5000, u'a');
  struct Case {
    QString entry, shown, row;
  } cases[] = {
      {"http://radio.example.org:8000/live.mp3", "http://radio.example.org:8000/live.mp3",
       "radio.example.org:8000/live.mp3"},
      {"https://user:s3cret@radio.example.org/live?token=abc#frag", "https://radio.example.org/live",
       "radio.example.org/live"},
      {"http://user@host/", "http://host/", "host"},
      {"http://h/a%20b", "http://h/a b", "h/a b"},
      {"http://[::1]:8000/x", "http://[::1]:8000/x", "[::1]:8000/x"},
      {"ftp://u:p@files/a.mp3", "ftp://files/a.mp3", "files/a.mp3"},
      // Not an address Qt can read: nothing of it but the scheme.
      {"http://user:pw@", "http://…", "…"},
      {"/music/a.mp3", "/music/a.mp3", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownAddress(c.entry), c.shown) << c.entry.toStdString();
    if (IsSongAddress(c.entry)) {
      EXPECT_EQ(AddressRowText(c.entry), c.row) << c.entry.toStdString();
    }
  }
  const QString shown = ShownAddress("http://u:pw@host/" + longPath + "?key=v");
  EXPECT_EQ(shown.size(), kShownAddressMax);
  EXPECT_TRUE(shown.startsWith("http://host/aaa") && shown.endsWith(u'…')) << shown.toStdString();
}

}  // namespace
