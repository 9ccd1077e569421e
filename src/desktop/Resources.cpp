/*
 * Runs Qt's resource registration exactly once, even when threads race.
 */
#include "Resources.h"

#include <QtGlobal>

#include <mutex>

static void registerAll()
{
    Q_INIT_RESOURCE(resources);
}

void initRendalResources()
{
    static std::once_flag once;
    std::call_once(once, registerAll);
}
