// The JPEG comment search and the comment insertion on arbitrary bytes. Besides memory safety it
// checks the insertion's promises: the inserted comment is the one a reader finds, and every
// byte from where the segment walk stopped is carried over unchanged.

#include "core/metadata.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace tarnik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteView bytes(data, size);
    auto found = find_jpeg_comment(bytes);
    std::string comment = found ? std::string(found->begin(), found->end()) : "tarnik: longitude 1";
    if (comment.size() % 2) comment += 'x'; // vary which comments replace which
    auto output = insert_jpeg_comment(bytes, comment);
    if (!output.ok()) return 0;
    const Bytes& out = output.value();
    auto again = find_jpeg_comment(out);
    if (!again || std::string(again->begin(), again->end()) != comment) std::abort();
    std::size_t stop = walk_jpeg_segments(bytes, [](const JpegSegment&) { return true; });
    std::size_t tail = size - stop;
    if (out.size() < tail || std::memcmp(out.data() + out.size() - tail, data + stop, tail) != 0)
        std::abort();
    return 0;
}
