#pragma once

// Pictures of what the display shows, for a person to look at after a test
// run: a part of the screen saved as a PNG file.

#include <string>

/// The folder the tests save their screen shots in (inside the build).
std::string screenShotFolder();

/// Saves the part of the screen at `x`, `y` (from its top left corner),
/// `width` by `height` pixels, as the PNG file `name` in screenShotFolder();
/// returns the file's path, or "" when the display could not be read.
std::string saveScreenArea(int x, int y, int width, int height, const std::string& name);

/// The share (0 to 1) of the pixels of that part of the screen that are
/// black: a window not drawn yet shows black under a display without a
/// compositor. 1 when the display could not be read.
double blackShare(int x, int y, int width, int height);
