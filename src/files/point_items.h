#pragma once
// Decoding the point items of a data file in bulk: each item is a 2-byte tag
// and three 6-byte reals (Time, Current, Potential), 20 bytes in all. The
// reals are read 8 bytes at a time, so the bytes of the item that follows the
// last point (the record's tag) must be readable; the tags are not looked at.

#include "model/record.h"

#include <cstddef>
#include <cstdint>

namespace orvanex {

// The fastest way the processor offers.
void DecodePointItems(const std::uint8_t* items, std::size_t count, MeasuredPoint* out);

// The two ways, for the tests: two lanes at a time (every processor), and
// four at a time, which returns false and does nothing on a processor
// without the instructions for it.
void DecodePointItemsTwoLanes(const std::uint8_t* items, std::size_t count, MeasuredPoint* out);
bool DecodePointItemsFourLanes(const std::uint8_t* items, std::size_t count, MeasuredPoint* out);

} // namespace orvanex
