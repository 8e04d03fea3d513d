#pragma once
// The EXIF orientation, read and written through libexiv2 in a module of its own (libvelmo-exif.so),
// opened at the first image that needs it: libexiv2 costs a launch a few milliseconds of loading.
// Plain C across the module's edge, so that no exception or C++ object crosses it.
extern "C" {

// The orientation (1–8) in the encoded image's EXIF block; 0 when there is none or it cannot be read.
int velmo_exif_orientation(const char* data, long size);

// The encoded image with an EXIF block that holds only `orientation`, handed to `sink` (with
// `context`); returns 1 when it was handed over, 0 when the block cannot be added.
int velmo_exif_with_orientation(const char* data, long size, int orientation,
                                void (*sink)(void* context, const char* bytes, long size), void* context);
}
