#pragma once

/// Whether a window can be shown: a display server answers. Checked without
/// starting the window toolkit, which would fail or abort without one. On
/// Windows there is always a desktop.
bool desktopAvailable();
