// kobalreplay --gif read back with giflib: one frame per 1/fps second of the
// animation up to the end and the last fade, one size, a loop forever, and a
// last frame that is the picture --png makes by default.
#include <gif_lib.h>

#include <cmath>

#include "tests/replay/replay_fixture.h"

namespace {

using namespace replaytest;

struct Gif {
    GifFileType* file = nullptr;
    explicit Gif(const std::filesystem::path& path) {
        int error = 0;
        file = DGifOpenFileName(path.c_str(), &error);
        if (file != nullptr && DGifSlurp(file) != GIF_OK) {
            DGifCloseFile(file, &error);
            file = nullptr;
        }
    }
    ~Gif() {
        int error = 0;
        if (file != nullptr) DGifCloseFile(file, &error);
    }
    int delay(int frame) const {
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(file, frame, &control);
        return control.DelayTime;
    }
};

bool loopsForever(const SavedImage& first) {
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = first.ExtensionBlocks[i];
        const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
            return data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
        }
    }
    return false;
}

// Every frame drawn over the ones before (each leaves its pixels in place).
Surface* lastPicture(const Gif& gif) {
    Surface* canvas = createSurface(gif.file->SWidth, gif.file->SHeight);
    for (int i = 0; i < gif.file->ImageCount; ++i) {
        const SavedImage& image = gif.file->SavedImages[i];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif.file->SColorMap;
        for (int y = 0; y < image.ImageDesc.Height; ++y) {
            for (int x = 0; x < image.ImageDesc.Width; ++x) {
                const GifColorType& c = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
                setPixel(*canvas, image.ImageDesc.Left + x, image.ImageDesc.Top + y, rgb(c.Red, c.Green, c.Blue));
            }
        }
    }
    return canvas;
}

class ReplayGif : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = testsys::makeTemporaryDirectory("plumo-replay-gif");
        writeFile(dir / "game.kobalrec", encode(twoPlayerGame()));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    ProgramRun run(std::vector<std::string> extra) {
        std::vector<std::string> args = {(dir / "game.kobalrec").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runReplay(args);
    }
};

// The game lasts 4.2 s, its last fade 2 s more.
TEST_F(ReplayGif, DefaultAnimationHasAFramePerTenthLoopsAndEndsOnTheDefaultPicture) {
    ProgramRun gifRun = run({"--gif", (dir / "game.gif").string()});
    ASSERT_EQ(gifRun.status, 0) << gifRun.err;
    EXPECT_EQ(gifRun.err, "");
    ProgramRun pngRun = run({"--png", (dir / "end.png").string()});
    ASSERT_EQ(pngRun.status, 0) << pngRun.err;

    Gif gif(dir / "game.gif");
    ASSERT_NE(gif.file, nullptr);
    Surface* end = readPng(dir / "end.png");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(gif.file->SWidth, end->width);
    EXPECT_EQ(gif.file->SHeight, end->height);
    EXPECT_EQ(gif.file->ImageCount, 62 + 1);
    EXPECT_TRUE(loopsForever(gif.file->SavedImages[0]));
    for (int i = 0; i + 1 < gif.file->ImageCount; ++i) EXPECT_EQ(gif.delay(i), 10) << "frame " << i;
    // The first frame is whole, later ones only what changed.
    EXPECT_EQ(gif.file->SavedImages[0].ImageDesc.Width, end->width);
    EXPECT_LT(gif.file->SavedImages[5].ImageDesc.Width * gif.file->SavedImages[5].ImageDesc.Height,
              end->width * end->height / 4);

    Surface* last = lastPicture(gif);
    EXPECT_EQ(compareArea(*last, 0, 0, *end, 0, 0, end->width, end->height), "");
    destroySurface(last);
    destroySurface(end);
}

// Frames and delays for other rates and speeds: the frame count follows the
// game time per frame, the delays add up to the animation's length.
TEST_F(ReplayGif, FramesAndDelaysFollowFpsAndSpeed) {
    struct Case {
        const char* fps;
        const char* speed;
        int frames;       // ceil(6200 ms / game ms per frame) + 1
        int delaysCs;     // all but the last frame's
    };
    const Case cases[] = {
        {"25", "4", 40, 156},    // 160 ms a frame, 4 cs each
        {"30", "1", 187, 620},   // 33.3 ms a frame, 3 or 4 cs
        {"1", "0.5", 14, 1300},  // 500 ms a frame, 1 s each
        {"50", "64", 6, 10},     // 1280 ms a frame, 2 cs each
    };
    for (const Case& c : cases) {
        ProgramRun gifRun = run({"--gif", (dir / "game.gif").string(), "--fps", c.fps, "--speed", c.speed});
        ASSERT_EQ(gifRun.status, 0) << gifRun.err;
        Gif gif(dir / "game.gif");
        ASSERT_NE(gif.file, nullptr);
        EXPECT_EQ(gif.file->ImageCount, c.frames) << c.fps << " fps, speed " << c.speed;
        int sum = 0;
        for (int i = 0; i + 1 < gif.file->ImageCount; ++i) sum += gif.delay(i);
        EXPECT_EQ(sum, c.delaysCs) << c.fps << " fps, speed " << c.speed;
    }
}

}  // namespace
