// The memory a process of this program may take: the machine's physical
// memory and the process's address-space limit, with what of the address
// space is in use; and byte counts as people read them.
#pragma once

#include <string>

namespace core {

struct MemoryLimits {
    double physical = 0.0;       // bytes of physical memory (0: unknown)
    double address_limit = 0.0;  // soft address-space limit in bytes (infinity: none)
    double address_in_use = 0.0; // bytes of address space the process holds now
    // What a new allocation may still take: the smaller of the physical
    // memory and the part of the address-space limit not in use (infinity
    // when neither is known).
    double available() const;
    // "physical memory 23.4 GB; address-space limit 4.00 GB, 0.41 GB of it in use",
    // or "...; no address-space limit".
    std::string describe() const;
};

MemoryLimits memory_limits();

// A byte count in B, KB, MB, GB or TB (powers of 1000) with three significant
// digits: "512 B", "4.00 GB", "93.3 GB", "1.20e+04 TB"; "unbounded" for infinity.
std::string bytes_text(double bytes);

} // namespace core
