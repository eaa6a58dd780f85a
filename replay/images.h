// Frames of the replay as files: one PNG (libpng) or a whole game as an
// animated GIF (giflib). Colours leave the 0x00BBGGRR surfaces here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"
#include "replay/model.h"

// Writes the surface as an 8-bit RGB PNG; false with the reason in error.
bool writePng(const Surface& surface, const char* path, std::string& error);

struct GifOptions {
    int32_t fps = 10;    // frames per second of the animation, 1..50
    double speed = 1;    // game time per animation time, > 0 and at most 64
};

// Renders the replay from time 0 to its length (the game's end and the last
// fade) into an animated GIF that loops forever: one frame per 1/fps second
// of animation, each holding only the rectangle that changed since the one
// before (a single pixel when nothing did), with delays that add up to the
// animation's length. One global palette: the colours of the game plus the
// text's shades; any other colour takes the nearest of those. False with
// the reason in error, also when the animation would have more than
// MAX_GIF_FRAMES frames. The model is left at its end.
bool writeReplayGif(ReplayModel& model, const GifOptions& options, const char* path, std::string& error);
// The most frames an animation may have (at 10 fps, a game of 5.5 hours): a
// recording whose times say it lasted for weeks is refused rather than
// rendered for days.
constexpr uint64_t MAX_GIF_FRAMES = 200000;

// Frames the animation has: one at time 0 and one per step up to and
// including the step that reaches the length.
uint64_t replayGifFrameCount(const ReplayModel& model, const GifOptions& options);
