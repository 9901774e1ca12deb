// Test vectors that nobody here wrote: the NIST files that Debian's
// python3-cryptography-vectors installs, found where Python keeps packages.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The folder of the installed cryptography_vectors package, or "" (the
// caller fails: set-up installs the package).
std::string vectorsFolder();

// One record of a CAVS response file: its "key = value" lines, with the
// bracketed section lines above it (such as "mod" of "[mod = 1024]") and
// the fields of earlier records that it does not repeat (such as "n").
using VectorRecord = std::map<std::string, std::string>;
// The records of the file, each ending at the line whose key is `lastKey`.
std::vector<VectorRecord> readVectorFile(const std::string& path, const std::string& lastKey);

Bytes fromHex(const std::string& hex);
std::string toHex(const Bytes& bytes);
