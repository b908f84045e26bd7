#pragma once
// The peak-list reader written plainly: lines cut with find, fields split at every comma, each
// number trimmed and handed to the general parser. The reader in the core must give the same
// records, bit for bit.

#include "core/hill.hpp"

namespace tarnik::testing {

std::vector<Hill> read_peak_list_reference(ByteView bytes);

} // namespace tarnik::testing
