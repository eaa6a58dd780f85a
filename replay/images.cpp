/*
 * Writes replay pictures as a PNG still or an animated GIF. For the GIF it builds one palette of
 * at most 256 colours from the first and last frames plus every board colour. It then steps the
 * model through evenly spaced game times, painting each frame into one of two surfaces that swap
 * roles and writing only the box that changed since the frame before, with its delay, in a
 * forever-looping animation. Colours missing from the palette map to the nearest entry, cached per
 * colour. The model is moved by advanceReplayTo and left at the last frame written.
 */
#include "replay/images.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/constants.h"
#include "engine/board.h"
#include "replay/frame.h"

namespace {

// --- The palette ----------------------------------------------------------------------

// The colours a frame can hold and, for each colour met, its palette index.
struct Palette256 {
    // Ordered by count, most frequent first; an entry's position is its GIF index.
    std::vector<Color> colors;                 // at most 256
    // Holds exact palette colours and the nearest-match results cached by nearestIndex.
    std::unordered_map<Color, uint8_t> index;  // every colour looked up so far
};

void countColors(const Surface& surface, std::unordered_map<Color, uint64_t>& counts) {
    // Only the low 24 bits are counted, so colours that differ above them count as one.
    for (Color c : surface.pixels) counts[c & 0xFFFFFF] += 1;
}

// Every cell colour, the empty board and each fade look, drawn as the game
// draws them, so that no board colour is ever approximated.
void countBoardColors(std::unordered_map<Color, uint64_t>& counts) {
    Surface* probe = createSurface(BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT);
    paintEmptyBoardImage(*probe);
    // Every code from 0 to CELL_CODES - 1 is drawn onto the probe.
    for (int32_t code = 0; code < CELL_CODES; ++code) drawCell(*probe, code, code, 0, 1, 1);
    paintImageRowGrey(*probe, 1);
    countColors(*probe, counts);
    destroySurface(probe);
}

// The most frequent colours first: a frame's own colours (the boards, the
// text's shades on the background) are what fills the 256 entries.
Palette256 makePalette(const std::unordered_map<Color, uint64_t>& counts) {
    std::vector<std::pair<uint64_t, Color>> byCount;
    byCount.reserve(counts.size());
    for (const auto& [color, count] : counts) byCount.emplace_back(count, color);
    // Ties are broken by colour value, so the palette does not depend on the map's hash order.
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    Palette256 palette;
    for (const auto& entry : byCount) {
        // Colours past the 256th get no entry and are mapped to their nearest one when a frame is
        // written.
        if (palette.colors.size() == 256) break;
        palette.index[entry.second] = uint8_t(palette.colors.size());
        palette.colors.push_back(entry.second);
    }
    return palette;
}

uint8_t nearestIndex(Palette256& palette, Color color) {
    // Same 24-bit mask as countColors, so lookups match the counted keys.
    color &= 0xFFFFFF;
    auto found = palette.index.find(color);
    if (found != palette.index.end()) return found->second;
    int64_t best = INT64_MAX;
    uint8_t bestIndex = 0;
    for (size_t i = 0; i < palette.colors.size(); ++i) {
        Color c = palette.colors[i];
        int64_t dr = int64_t(redOf(c)) - redOf(color);
        int64_t dg = int64_t(greenOf(c)) - greenOf(color);
        int64_t db = int64_t(blueOf(c)) - blueOf(color);
        // Squared RGB distance; on a tie the lower index wins because only a smaller distance
        // replaces it.
        int64_t distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
            best = distance;
            bestIndex = uint8_t(i);
        }
    }
    // Cached, so each missing colour is searched only once.
    palette.index[color] = bestIndex;
    return bestIndex;
}

// --- Frames and their times -------------------------------------------------------------

double stepMs(const GifOptions& options) {
    // Game milliseconds per frame; example: speed 2 at 10 fps is 200 ms.
    return 1000.0 * options.speed / options.fps;
}

uint64_t frameTimeMs(const ReplayModel& model, const GifOptions& options, uint64_t frame) {
    // The 1e-6 keeps a product such as 599.9999999 from flooring one millisecond low; the clamp
    // keeps the last frame at the replay's end.
    double at = std::floor(double(frame) * stepMs(options) + 1e-6);
    return std::min<uint64_t>(uint64_t(at), replayLengthMs(model));
}

// Centiseconds from frame to the next: the rounding of each frame's start
// does not add up, so a 30 fps animation alternates 3 and 4.
int32_t frameDelay(const GifOptions& options, uint64_t frame) {
    // Example at 30 fps: starts 0, 3 (3.33), 7 (6.67), 10, giving delays 3, 4, 3.
    auto start = [&](uint64_t k) { return int64_t(std::llround(double(k) * 100.0 / options.fps)); };
    return int32_t(start(frame + 1) - start(frame));
}

// The last frame stays this long before the animation starts again.
constexpr int32_t FINAL_HOLD_CS = 300;

// The bounding box of the pixels in which two frames differ; empty when none.
Rect changedArea(const Surface& a, const Surface& b) {
    // left and right start inverted so the first changed row sets both through min and max.
    int32_t top = -1, bottom = -1, left = a.width, right = 0;
    for (int32_t y = 0; y < a.height; ++y) {
        const Color* rowA = a.pixels.data() + size_t(y) * size_t(a.width);
        const Color* rowB = b.pixels.data() + size_t(y) * size_t(b.width);
        // Rows that are equal are skipped; a row that differs has a differing pixel, so both scans
        // below stop inside it.
        if (std::memcmp(rowA, rowB, sizeof(Color) * size_t(a.width)) == 0) continue;
        if (top < 0) top = y;
        bottom = y + 1;
        int32_t x0 = 0;
        while (rowA[x0] == rowB[x0]) ++x0;
        int32_t x1 = a.width;
        while (rowA[x1 - 1] == rowB[x1 - 1]) --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    // No difference: an empty rectangle, which putFrame widens to one pixel.
    if (top < 0) return Rect{0, 0, 0, 0};
    // right and bottom are one past the last changed pixel.
    return Rect{left, top, right, bottom};
}

struct GifWriter {
    GifFileType* file = nullptr;
    std::string error;

    // Only the first failure's text is kept.
    bool fail(const char* what, int code) {
        if (error.empty()) error = std::string(what) + ": " + GifErrorString(code);
        return false;
    }
    bool check(int result, const char* what) {
        return result == GIF_OK || fail(what, file->Error);
    }
};

bool putLoopExtension(GifWriter& gif) {
    static const uint8_t NETSCAPE[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The NETSCAPE2.0 sub-block 1 with a loop count of 0, the GIF convention for looping forever.
    static const uint8_t LOOP_FOREVER[] = {1, 0, 0};
    return gif.check(EGifPutExtensionLeader(gif.file, APPLICATION_EXT_FUNC_CODE), "loop extension") &&
           gif.check(EGifPutExtensionBlock(gif.file, sizeof NETSCAPE, NETSCAPE), "loop extension") &&
           gif.check(EGifPutExtensionBlock(gif.file, sizeof LOOP_FOREVER, LOOP_FOREVER), "loop extension") &&
           gif.check(EGifPutExtensionTrailer(gif.file), "loop extension");
}

bool putFrame(GifWriter& gif, Palette256& palette, const Surface& frame, Rect area, int32_t delayCs,
              std::vector<GifPixelType>& line) {
    // Every GIF image needs at least one pixel; an unchanged frame rewrites the top-left pixel,
    // which keeps the delay.
    if (area.right <= area.left || area.bottom <= area.top) area = Rect{0, 0, 1, 1};
    GraphicsControlBlock control{};
    // The previous frame is left in place, so a partial rectangle is drawn over it.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delayCs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (!gif.check(EGifPutExtension(gif.file, GRAPHICS_EXT_FUNC_CODE, 4, extension), "frame delay")) return false;
    int32_t width = area.right - area.left;
    if (!gif.check(EGifPutImageDesc(gif.file, area.left, area.top, width, area.bottom - area.top, false, nullptr),
                   "frame")) {
        return false;
    }
    line.resize(size_t(width));
    // The index of the last colour looked up is reused while pixels repeat it, skipping a map
    // lookup per pixel.
    Color lastColor = 0xFFFFFFFF;
    uint8_t lastIndex = 0;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const Color* row = frame.pixels.data() + size_t(y) * size_t(frame.width) + area.left;
        for (int32_t x = 0; x < width; ++x) {
            if (row[x] != lastColor) {
                lastColor = row[x];
                lastIndex = nearestIndex(palette, lastColor);
            }
            line[size_t(x)] = lastIndex;
        }
        if (!gif.check(EGifPutLine(gif.file, line.data(), width), "frame")) return false;
    }
    return true;
}

}  // namespace

bool writePng(const Surface& surface, const char* path, std::string& error) {
    // Three bytes per pixel with no padding, so each row is width * 3 bytes.
    std::vector<uint8_t> rgbBytes(size_t(surface.width) * size_t(surface.height) * 3);
    for (size_t i = 0; i < surface.pixels.size(); ++i) {
        Color c = surface.pixels[i];
        rgbBytes[3 * i] = redOf(c);
        rgbBytes[3 * i + 1] = greenOf(c);
        rgbBytes[3 * i + 2] = blueOf(c);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(surface.width);
    image.height = png_uint_32(surface.height);
    image.format = PNG_FORMAT_RGB;
    // Cleared so that an old errno is not blamed; with none set, libpng's own message is used.
    errno = 0;
    if (png_image_write_to_file(&image, path, 0, rgbBytes.data(), surface.width * 3, nullptr) == 0) {
        error = errno != 0 ? std::strerror(errno) : image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

uint64_t replayGifFrameCount(const ReplayModel& model, const GifOptions& options) {
    // Example: 10,000 ms at 200 ms per frame is 50 steps, so 51 frames cover both 0 and the end;
    // the 1e-9 keeps rounding from adding a step.
    double steps = std::ceil(double(replayLengthMs(model)) / stepMs(options) - 1e-9);
    return uint64_t(std::max(0.0, steps)) + 1;
}

bool writeReplayGif(ReplayModel& model, const GifOptions& options, const char* path, std::string& error) {
    const uint64_t frames = replayGifFrameCount(model, options);
    // Checked before any surface or file is made.
    if (frames > MAX_GIF_FRAMES) {
        error = "the animation would have " + std::to_string(frames) + " frames, more than " +
                std::to_string(MAX_GIF_FRAMES) + "; a higher --speed or a lower --fps makes fewer";
        return false;
    }
    const int32_t width = replayFrameWidth(model);
    const int32_t height = replayFrameHeight();
    const ReplayView view{options.speed, false};
    Surface* current = createSurface(width, height);
    Surface* previous = createSurface(width, height);

    // The palette: the game's board colours, then those of the first and the
    // last frame (the text and its shades).
    std::unordered_map<Color, uint64_t> counts;
    // The palette is sampled at the start and at the end, then the model is put back to 0 for the
    // animation.
    advanceReplayTo(model, 0);
    paintReplayFrame(*current, model, view);
    countColors(*current, counts);
    advanceReplayTo(model, replayLengthMs(model));
    paintReplayFrame(*current, model, view);
    countColors(*current, counts);
    countBoardColors(counts);
    Palette256 palette = makePalette(counts);
    advanceReplayTo(model, 0);

    // Opened here rather than by giflib, which would make the file readable
    // to its owner only: a picture to share gets the permissions of any new file.
    GifWriter gif;
    int code = 0;
    errno = 0;
    // Mode 0666 is reduced by the process umask like that of any new file.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    gif.file = fd >= 0 ? EGifOpenFileHandle(fd, &code) : nullptr;
    if (gif.file == nullptr) {
        error = errno != 0 ? std::strerror(errno) : GifErrorString(code);
        // A descriptor that giflib did not take over is closed here.
        if (fd >= 0) close(fd);
        destroySurface(current);
        destroySurface(previous);
        return false;
    }
    // GIF colour tables hold a power of two from 2 to 256 entries; the unused ones stay black.
    int colorCount = 2;
    while (colorCount < int(palette.colors.size())) colorCount *= 2;
    std::vector<GifColorType> entries(size_t(colorCount), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.colors.size(); ++i) {
        Color c = palette.colors[i];
        entries[i] = GifColorType{redOf(c), greenOf(c), blueOf(c)};
    }
    ColorMapObject* map = GifMakeMapObject(colorCount, entries.data());
    bool ok = map != nullptr;
    if (!ok) gif.error = "no memory for the palette";
    // GIF89a: the version that has delays and the loop extension.
    EGifSetGifVersion(gif.file, true);
    if (ok) ok = gif.check(EGifPutScreenDesc(gif.file, width, height, 8, 0, map), "screen");
    GifFreeMapObject(map);
    if (ok) ok = putLoopExtension(gif);

    std::vector<GifPixelType> line;
    for (uint64_t frame = 0; ok && frame < frames; ++frame) {
        advanceReplayTo(model, frameTimeMs(model, options, frame));
        paintReplayFrame(*current, model, view);
        // The first frame is written whole; later ones hold only what differs from the previous
        // frame's pixels.
        Rect area = frame == 0 ? Rect{0, 0, width, height} : changedArea(*current, *previous);
        // The last frame is held FINAL_HOLD_CS instead of a step delay.
        int32_t delay = frame + 1 == frames ? FINAL_HOLD_CS : frameDelay(options, frame);
        ok = putFrame(gif, palette, *current, area, delay, line);
        // After the swap, previous holds the frame just written for the next comparison.
        std::swap(current, previous);
    }
    int closeCode = 0;
    // The file is always closed; a close failure is reported only when nothing failed before.
    if (EGifCloseFile(gif.file, &closeCode) != GIF_OK && ok) {
        ok = false;
        gif.error = std::string("closing: ") + GifErrorString(closeCode);
    }
    destroySurface(current);
    destroySurface(previous);
    if (!ok) {
        error = gif.error;
        // A partial file is removed on failure.
        std::remove(path);
    }
    return ok;
}
