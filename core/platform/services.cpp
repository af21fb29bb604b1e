/*
 * Holds one process-wide Services copy: installServices overwrites it and services() returns it.
 * appClock uses a static SystemClock when no clock is installed.
 */
#include "core/platform/services.h"

namespace tallivo {

namespace {
Services g_services;
}

void installServices(const Services& s) { g_services = s; }

const Services& services() { return g_services; }

const Clock& appClock() {
    static const SystemClock system;
    if (g_services.clock) return *g_services.clock;
    return system;
}

}  // namespace tallivo
