#pragma once

namespace hvn::common {

class HXSystem {
public:
    // The processors this process may run on (its affinity mask), at least 1.
    static int GetCPUCoreCount();
    // Gives the system back the memory the allocator keeps from blocks already freed (it keeps
    // them for the next allocations, so the process's resident size holds them meanwhile).
    static void ReturnFreedMemory();
};

} // namespace hvn::common
