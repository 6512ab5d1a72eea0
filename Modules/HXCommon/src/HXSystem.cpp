/*
 * Answers how many cores the process may run on, and on glibc hands freed heap pages back to the
 * system.
 */
#include "hvn/common/HXSystem.h"

#include <sched.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hvn::common {

int HXSystem::GetCPUCoreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    // Reached when the affinity call fails or counts no core; the result is never below 1.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void HXSystem::ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace hvn::common
