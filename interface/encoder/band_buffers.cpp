/*
 * Helpers shared by the JPEG and PNG band encoders over one BandBuffers record. refuse records the
 * first failure and latches `failed`; keep grows the output and appends to it; band_rows hands out
 * the row buffer; ready and ready_to_write check the state before each call. Every check goes
 * through ready, so once any call has failed, every later call returns 0 or null without touching
 * the buffers. The output and row blocks come from malloc and realloc and are released only by
 * free_band_buffers.
 */
#include "interface/encoder/band_buffers.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnik {

namespace {

// The output grows in steps of this much, doubling, so a band's pieces rarely reallocate.
constexpr std::size_t FIRST_OUTPUT = 64 * 1024;

} // namespace

void free_band_buffers(BandBuffers& buffers) {
    std::free(buffers.output);
    std::free(buffers.rows);
}

int refuse(BandBuffers& buffers, const char* message) {
    // Only the first message is kept, so later refusals leave the first cause in place; snprintf
    // cuts a long message to 199 characters plus the terminator.
    if (!buffers.failed) std::snprintf(buffers.error, sizeof buffers.error, "%s", message);
    buffers.failed = true;
    return 0;
}

bool keep(BandBuffers& buffers, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return true;
    if (buffers.output_size + size > buffers.output_capacity) {
        // Growth trace: with capacity 0 and 100,000 bytes needed, capacity starts at 65,536 and
        // doubles once to 131,072.
        std::size_t capacity =
            buffers.output_capacity == 0 ? FIRST_OUTPUT : buffers.output_capacity;
        while (capacity < buffers.output_size + size)
            capacity *= 2;
        // When realloc fails the old block and its bytes stay where they were, still owned by
        // `output` and freed later.
        void* grown = std::realloc(buffers.output, capacity);
        if (grown == nullptr) return refuse(buffers, "out of memory for the encoded file");
        buffers.output = static_cast<std::uint8_t*>(grown);
        buffers.output_capacity = capacity;
    }
    std::memcpy(buffers.output + buffers.output_size, bytes, size);
    buffers.output_size += size;
    return true;
}

bool ready(BandBuffers& buffers) {
    if (buffers.failed) return false;
    if (!buffers.started) return refuse(buffers, "the image was not started");
    return true;
}

std::uint8_t* band_rows(BandBuffers& buffers, int rows, std::size_t row_bytes) {
    if (!ready(buffers)) return nullptr;
    if (rows <= 0) return refuse(buffers, "a band needs at least one row"), nullptr;
    const std::size_t bytes = static_cast<std::size_t>(rows) * row_bytes;
    // The row buffer only grows, and a smaller band reuses it; free before malloc, because a
    // band's old rows need not survive.
    if (bytes > buffers.rows_capacity) {
        std::free(buffers.rows);
        buffers.rows = static_cast<std::uint8_t*>(std::malloc(bytes));
        buffers.rows_capacity = buffers.rows == nullptr ? 0 : bytes;
        if (buffers.rows == nullptr) return refuse(buffers, "out of memory for a band"), nullptr;
    }
    return buffers.rows;
}

bool ready_to_write(BandBuffers& buffers, int rows, std::size_t row_bytes, std::size_t rows_left) {
    if (!ready(buffers)) return false;
    // The rows written must fit in the buffer handed out; a count of 0 passes both checks and
    // writes nothing.
    if (rows < 0 || static_cast<std::size_t>(rows) * row_bytes > buffers.rows_capacity)
        return refuse(buffers, "the band holds fewer rows than were written");
    if (static_cast<std::size_t>(rows) > rows_left)
        return refuse(buffers, "more rows were written than the image has");
    // Emptying here makes the output hold only the bytes that this write completes.
    buffers.output_size = 0;
    return true;
}

} // namespace tarnik
