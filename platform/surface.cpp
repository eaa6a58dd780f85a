// Software pixel surfaces: lines, rectangles, fills and block copies.
//
// Every primitive first intersects what it would touch with the surface and
// the clip rectangle, returns when that is empty, and only then walks rows
// through a pointer and a stride. Coordinates that can leave the 32-bit
// range are computed in 64 bits and clamped before the clipping, so that
// extreme arguments clip instead of overflowing.
#include "platform/surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Clipping

Rect clampedRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    auto clamp = [](int64_t value) {
        return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    return Rect{clamp(left), clamp(top), clamp(right), clamp(bottom)};
}

Rect writableRect(const Surface& surface) {
    Rect rect{0, 0, surface.width, surface.height};
    return surface.hasClip ? intersect(rect, surface.clip) : rect;
}

// Lifetime

Surface* createSurface(int32_t width, int32_t height) {
    Surface* surface = new Surface{};
    surface->width = std::max(width, 0);
    surface->height = std::max(height, 0);
    surface->pixels.assign(size_t(surface->width) * size_t(surface->height), rgb(0, 0, 0));
    surface->penColor = rgb(0, 0, 0);
    surface->brushColor = rgb(255, 255, 255);
    surface->textColor = rgb(0, 0, 0);
    surface->textBackground = rgb(255, 255, 255);
    surface->penX = 0;
    surface->penY = 0;
    surface->hasClip = false;
    surface->clip = Rect{0, 0, 0, 0};
    return surface;
}

void destroySurface(Surface* surface) {
    delete surface;
}

// Attributes

void setPenColor(Surface& surface, Color color) {
    surface.penColor = color;
}

void setBrushColor(Surface& surface, Color color) {
    surface.brushColor = color;
}

void setTextColor(Surface& surface, Color color) {
    surface.textColor = color;
}

void setTextBackground(Surface& surface, Color color) {
    surface.textBackground = color;
}

void setClipRect(Surface& surface, const Rect* clip) {
    if (clip == nullptr) {
        surface.hasClip = false;
        surface.clip = Rect{0, 0, 0, 0};
        return;
    }
    surface.hasClip = true;
    surface.clip = *clip;
}

// Primitives

Color getPixel(const Surface& surface, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) {
        return 0;
    }
    return surface.pixels[size_t(y) * size_t(surface.width) + size_t(x)];
}

void setPixel(Surface& surface, int32_t x, int32_t y, Color color) {
    if (!contains(writableRect(surface), x, y)) {
        return;
    }
    surface.pixels[size_t(y) * size_t(surface.width) + size_t(x)] = color;
}

void moveTo(Surface& surface, int32_t x, int32_t y) {
    surface.penX = x;
    surface.penY = y;
}

// Bresenham from the current position towards (x, y), stopping before (x, y).
// The line takes one step per pixel along its longer (major) axis, so a line
// of length n sets n pixels and a zero-length line sets none. The minor
// coordinate of step i is round(i * minor / major) with halves rounded
// towards the start, the closed form of the usual error-term loop; having it
// in closed form lets the loop visit only the steps whose major coordinate
// lies inside the writable area, however far outside the line starts or ends.
void lineTo(Surface& surface, int32_t x, int32_t y) {
    int64_t x0 = surface.penX;
    int64_t y0 = surface.penY;
    int64_t x1 = x;
    int64_t y1 = y;
    surface.penX = x;
    surface.penY = y;

    Rect writable = writableRect(surface);
    Rect bounds =
        clampedRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
    if (!overlaps(bounds, writable)) {
        return;
    }

    int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    bool xMajor = dx >= dy;
    int64_t major = xMajor ? dx : dy;
    int64_t minor = xMajor ? dy : dx;
    int64_t majorStart = xMajor ? x0 : y0;
    int64_t minorStart = xMajor ? y0 : x0;
    int64_t majorStep = (xMajor ? x1 > x0 : y1 > y0) ? 1 : -1;
    int64_t minorStep = (xMajor ? y1 > y0 : x1 > x0) ? 1 : -1;
    int64_t majorLow = xMajor ? writable.left : writable.top;
    int64_t majorHigh = xMajor ? writable.right : writable.bottom;  // exclusive

    // Steps i in [0, major) whose major coordinate majorStart + majorStep * i
    // lies in [majorLow, majorHigh).
    int64_t first = 0;
    int64_t last = major;  // exclusive
    if (majorStep > 0) {
        first = std::max(first, majorLow - majorStart);
        last = std::min(last, majorHigh - majorStart);
    } else {
        first = std::max(first, majorStart - (majorHigh - 1));
        last = std::min(last, majorStart - majorLow + 1);
    }

    Color color = surface.penColor;
    Color* pixels = surface.pixels.data();
    int64_t stride = surface.width;
    for (int64_t i = first; i < last; ++i) {
        __int128 scaled = __int128(2) * i * minor + major - 1;
        int64_t offset = int64_t(scaled / (__int128(2) * major));
        int64_t majorCoordinate = majorStart + majorStep * i;
        int64_t minorCoordinate = minorStart + minorStep * offset;
        int64_t px = xMajor ? majorCoordinate : minorCoordinate;
        int64_t py = xMajor ? minorCoordinate : majorCoordinate;
        // Every step lies between the two ends, so px and py fit in 32 bits.
        if (contains(writable, int32_t(px), int32_t(py))) {
            pixels[py * stride + px] = color;
        }
    }
}

void drawRectangle(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top) {
        return;
    }
    // Inside first, then the four border lines over it. left < right and
    // top < bottom, so none of the +1 and -1 below can overflow.
    fillRect(surface, Rect{left + 1, top + 1, right - 1, bottom - 1}, surface.brushColor);
    Color pen = surface.penColor;
    fillRect(surface, Rect{left, top, right, top + 1}, pen);
    fillRect(surface, Rect{left, bottom - 1, right, bottom}, pen);
    fillRect(surface, Rect{left, top, left + 1, bottom}, pen);
    fillRect(surface, Rect{right - 1, top, right, bottom}, pen);
}

// Fills the rectangle, clipped to the writable area.
void fillRect(Surface& surface, const Rect& rect, Color color) {
    Rect clipped = intersect(rect, writableRect(surface));
    if (isEmpty(clipped)) {
        return;
    }
    int32_t width = clipped.right - clipped.left;
    Color* row = surface.pixels.data() + int64_t(clipped.top) * surface.width + clipped.left;
    for (int32_t y = clipped.top; y < clipped.bottom; ++y, row += surface.width) {
        std::fill(row, row + width, color);
    }
}

// The target box is clipped to the target's writable area and, mapped into
// the source, to the source's pixels; the surviving box is copied row by
// row. When source and target are the same surface the rows are walked away
// from the overlap (bottom-up when moving down) and each row moves with
// memmove, which gives the result of a copy through a temporary.
void copyBlock(Surface& target, int32_t x, int32_t y, int32_t width, int32_t height,
               const Surface& source, int32_t sourceX, int32_t sourceY) {
    if (width <= 0 || height <= 0) {
        return;
    }
    int64_t offsetX = int64_t(sourceX) - x;  // source coordinate = target coordinate + offset
    int64_t offsetY = int64_t(sourceY) - y;
    Rect box = clampedRect(x, y, int64_t(x) + width, int64_t(y) + height);
    box = intersect(box, writableRect(target));
    Rect sourceInTarget = clampedRect(-offsetX, -offsetY, int64_t(source.width) - offsetX,
                                      int64_t(source.height) - offsetY);
    box = intersect(box, sourceInTarget);
    if (isEmpty(box)) {
        return;
    }

    size_t rowBytes = size_t(box.right - box.left) * sizeof(Color);
    int64_t rows = box.bottom - box.top;
    Color* targetRow = target.pixels.data() + int64_t(box.top) * target.width + box.left;
    const Color* sourceRow =
        source.pixels.data() + (box.top + offsetY) * source.width + (box.left + offsetX);
    int64_t targetStride = target.width;
    int64_t sourceStride = source.width;
    if (&target == &source && offsetY < 0) {
        // Moving down within one surface: start at the last row.
        targetRow += (rows - 1) * targetStride;
        sourceRow += (rows - 1) * sourceStride;
        targetStride = -targetStride;
        sourceStride = -sourceStride;
    }
    for (int64_t i = 0; i < rows; ++i) {
        std::memmove(targetRow, sourceRow, rowBytes);
        targetRow += targetStride;
        sourceRow += sourceStride;
    }
}
