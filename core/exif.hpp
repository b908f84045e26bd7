#pragma once
// The EXIF block of JPEG, TIFF, PNG, WebP and HEIF files, decoded by libexif with its data-fixing
// options off, and the few fields of the primary image that place a camera.

#include "core/hill.hpp"
#include "core/metadata.hpp"

#include <libexif/exif-data.h>

#include <optional>
#include <string>

namespace tarnik {

// The EXIF block of a file as libexif takes it: "Exif" 0 0 followed by a TIFF structure rebuilt
// from the fields the metadata rules read, wherever the file's structure holds them and however
// large it is; never longer than libexif reads (65,534 bytes). Nothing for an unknown container,
// a missing block or a structure without a readable IFD0. In HEIF, the Exif item that describes
// the primary image.
std::optional<Bytes> locate_exif(ByteView file);

// Fills the unset fields of `meta` from the EXIF block of `file`; leaves `meta` as it is when
// there is none.
void load_image_exif_bytes(ImageMetaData& meta, ByteView file);

// Field conversions; `entry` may be null (tag absent). See exif.cpp for the type rules.
std::string field_string(const ExifEntry* entry, ExifByteOrder order);
std::optional<double> field_tofloat(const ExifEntry* entry, ExifByteOrder order);
bool exif_set_value(double& target, const ExifEntry* entry, ExifByteOrder order);
bool exif_set_coordinate(double& target, const ExifEntry* entry, ExifByteOrder order);
bool exif_ref_is(ExifContent* gps, ExifTag tag, char letter);

} // namespace tarnik
