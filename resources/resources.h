// resources: the bitmaps, width tables and icon that the program loads by
// name and type, compiled into the program.
//
// The files in resources/data/ are named NAME.TYPE ("METER.BITMAP",
// "FONT1.TEXT", "PROGRAMICON.ICON"); the build turns each into one entry of
// this table. Bitmaps use the device-independent layout without a file
// header (a 40-byte information header, the palette, bottom-up rows); the
// icon is such a bitmap at 32 bits. tools/make_resources.py makes them all.
// Read-only data; any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ResourceEntry {
    const char* name;
    const char* type;
    const uint8_t* data;
    size_t size;
};

extern const ResourceEntry kResources[];
extern const size_t kResourceCount;
