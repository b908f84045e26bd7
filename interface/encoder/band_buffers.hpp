#pragma once
// What the banded encoders share: the band the caller fills, the file's bytes completed by the
// last call, and the failure that stops every later call. Plain data, as the JPEG encoder leaves
// its calls through longjmp.

#include <cstddef>
#include <cstdint>

namespace tarnik {

struct BandBuffers {
    bool started;
    bool failed;
    char error[200]; // libjpeg's messages are at most JMSG_LENGTH_MAX (200) long
    std::uint8_t* output;
    std::size_t output_size;
    std::size_t output_capacity;
    std::uint8_t* rows;
    std::size_t rows_capacity; // bytes
};

void free_band_buffers(BandBuffers& buffers);

// Fails the encoder with `message` unless it failed already; 0, for the call to return.
int refuse(BandBuffers& buffers, const char* message);

// Appends to the output of the current call; false, after refusing, when memory is short.
bool keep(BandBuffers& buffers, const std::uint8_t* bytes, std::size_t size);

// Whether the encoder can take a call after start; refuses when it was not started.
bool ready(BandBuffers& buffers);

// The buffer for `rows` rows of `row_bytes` each, or null after refusing.
std::uint8_t* band_rows(BandBuffers& buffers, int rows, std::size_t row_bytes);

// Whether `rows` rows of the band can be written into an image that still lacks `rows_left`;
// if so the output is emptied for the bytes they complete.
bool ready_to_write(BandBuffers& buffers, int rows, std::size_t row_bytes, std::size_t rows_left);

} // namespace tarnik
