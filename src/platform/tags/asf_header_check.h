// A check of a WMA (ASF) file's header before the tag reader walks it: the reader loops over every
// record a metadata object claims (up to 65,535 per object) even when the object is far too small
// to hold them, which costs a tiny hostile file a tenth of a second or more.
#pragma once

#include <QByteArrayView>

#include <cstdint>

// True when bytes start like an ASF file (its header object's identifier).
bool IsAsfHeader(QByteArrayView bytes);

// The size of the ASF header object that bytes start with; 0 when they do not start with one.
uint64_t AsfHeaderSize(QByteArrayView bytes);

// True when every object of the header (the whole header object in bytes) lies inside its parent
// and every metadata object has room for the records it claims, at their smallest size.
bool AsfHeaderIsSound(QByteArrayView header);
