/*
 * Counts failed opens and turns them into ticks to skip.
 */
#include "RebuildPacing.h"

#include <algorithm>

int RebuildPacing::maxSkippedTicks()
{
    return 63;
}

bool RebuildPacing::attemptNow()
{
    if (m_ticksToSkip > 0) {
        --m_ticksToSkip;
        return false;
    }
    return true;
}

void RebuildPacing::opened()
{
    m_failures = 0;
    m_ticksToSkip = 0;
}

void RebuildPacing::failed()
{
    m_failures = std::min(m_failures + 1, 30);
    // Three failures give 8 - 1 = 7 skipped ticks; from six on, the limit of 63 holds.
    const long long skip = (1LL << std::min(m_failures, 20)) - 1;
    m_ticksToSkip = static_cast<int>(std::min<long long>(skip, maxSkippedTicks()));
}
