/*
 * Reports a desktop unconditionally, so main never turns to runHeadless here.
 */
#include "app/desktop.h"

bool desktopAvailable() {
    return true;
}
