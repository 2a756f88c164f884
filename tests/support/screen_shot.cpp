/*
 * Reads a rectangle of the X screen into RGB bytes, then either saves it as a PNG file or measures
 * how much of it is pure black. readScreen() serves both uses and cuts the rectangle to the
 * screen, changing the caller's numbers to match the pixels it returns. For a picture, png() wraps
 * the rows in an uncompressed zlib stream and chunk() frames each part with its length and
 * checksum.
 */
#include "tests/support/screen_shot.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// Last: its macros (None, Bool) would clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The CRC-32 that PNG uses, computed bit by bit. As the value is inverted on entry and exit,
// passing an earlier result as crc continues it over further data.
std::uint32_t crc32(const std::uint8_t* data, size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Highest byte first, as PNG requires: 258 becomes 00 00 01 02.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// type must point to at least four characters. The length counts only data, while the checksum
// covers type and data together.
void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, crc32(body.data(), body.size()));
}

// A PNG of RGB rows, its image data a zlib stream of stored (uncompressed)
// blocks: larger than a compressed one, and needs no library.
std::vector<std::uint8_t> png(int width, int height, const std::vector<std::uint8_t>& rgb) {
    // Each row gets a filter byte in front, so 2x2 pixels take 2 * (1 + 6) = 14 bytes. rgb must
    // hold width * height * 3 bytes.
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        const auto row = rgb.begin() + static_cast<long>(y) * width * 3;
        raw.insert(raw.end(), row, row + width * 3);
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // A stored block's length has 16 bits, hence at most 65535 bytes: 70000 bytes become blocks of
    // 65535 and 4465, the second marked as last. The at == 0 condition still writes one final
    // block when raw is empty.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t size = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + size == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(size & 0xFF));
        z.push_back(static_cast<std::uint8_t>(size >> 8));
        // The length is followed by its complement, both low byte first: 4465 (0x1171) is written
        // as 71 11 8E EE.
        z.push_back(static_cast<std::uint8_t>(~size & 0xFF));
        z.push_back(static_cast<std::uint8_t>((~size >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + size));
        at += size;
        if (last)
            break;
    }
    // Adler-32 of the uncompressed bytes, which ends a zlib stream, highest byte first unlike the
    // block lengths. The bytes 1 and 2 give a = 4 and b = 6, so 0x00060004.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

} // namespace

std::string screenShotFolder() {
    return CALDRIS_SCREEN_SHOTS;
}

namespace {

/// The RGB pixels of a part of the screen, cut to the screen; false when the
/// display could not be read.
bool readScreen(int& x, int& y, int& width, int& height, std::vector<std::uint8_t>& rgb) {
    // Opens its own connection to the display, closed again before returning.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen{};
    XGetWindowAttributes(display, root, &screen);
    // A start left of the screen moves to 0 and the width loses the part cut off: x = -10 with
    // width 100 becomes 0 and 90.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    // On a screen 1280 wide, x = 1200 with width 100 leaves 80. A rectangle wholly off the screen
    // ends with a size of zero or less, so no image is requested and the result is false.
    width = std::min(width, screen.width - x);
    height = std::min(height, screen.height - y);
    XImage* image = width > 0 && height > 0 ? XGetImage(display, root, x, y, static_cast<unsigned>(width),
                                                        static_cast<unsigned>(height), AllPlanes, ZPixmap)
                                            : nullptr;
    if (image) {
        rgb.clear();
        rgb.reserve(static_cast<size_t>(width) * height * 3);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
                // 0x336699 gives 33, 66, 99.
                rgb.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
                rgb.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
                rgb.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    // The image is already freed here; only whether there was one matters.
    return image != nullptr;
}

} // namespace

std::string saveScreenArea(int x, int y, int width, int height, const std::string& name) {
    std::vector<std::uint8_t> rgb;
    if (!readScreen(x, y, width, height, rgb))
        return {};
    std::filesystem::create_directories(screenShotFolder());
    const std::string path = screenShotFolder() + "/" + name;
    // width and height are by now the cut values, so they agree with the size of rgb.
    const std::vector<std::uint8_t> bytes = png(width, height, rgb);
    // The temporary stream closes at the end of this statement, before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The share from 0 to 1 of pixels with all three bytes zero: one black pixel in a 2x2 area gives
// 0.25. A screen that cannot be read counts as fully black, so a check for a low share fails then.
double blackShare(int x, int y, int width, int height) {
    std::vector<std::uint8_t> rgb;
    if (!readScreen(x, y, width, height, rgb) || rgb.empty())
        return 1;
    size_t black = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        black += rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0;
    return static_cast<double>(black) / static_cast<double>(rgb.size() / 3);
}
