// Placeholder application module entry.
#include "engine/app_entry.h"

extern "C" __attribute__((visibility("default"))) int flurbeam_app_main(const FlurbeamAppContext*)
{
    return 0;
}
