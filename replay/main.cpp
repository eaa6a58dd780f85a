// kobalreplay: plays back a game that kobalserv recorded.
//
//   1. command line (usage error: exit 2)
//   2. the recording (not one, or unreadable: exit 1; damaged after some
//      whole records: one warning, then the part before the damage)
//   3. the font and the layout the client measures
//   4. a PNG, a GIF (no display needed) or the window
#include <csignal>
#include <cstdio>
#include <string>

#include "core/client_state.h"
#include "core/command_line.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "platform/window.h"
#include "recording/recording.h"
#include "replay/frame.h"
#include "replay/images.h"
#include "replay/model.h"
#include "replay/options.h"
#include "replay/viewer.h"
#include "ui/layout.h"

namespace {

// The file's name without its folders: the window's title.
std::string baseName(const char* path) {
    // Only '/' is taken as a folder separator; a path without one is returned whole, so the title
    // is the full argument.
    std::string name(path);
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The default moment is the replay's length, so the picture shows the end after every fade has
// finished. advanceReplayTo clamps an --at past the end to that length. The surface is destroyed
// before the error is printed, so it is freed whether or not writing worked.
int writePicture(ReplayModel& model, const ReplayOptions& options) {
    uint64_t at = options.atGiven ? options.atMs : replayLengthMs(model);
    advanceReplayTo(model, at);
    Surface* frame = createSurface(replayFrameWidth(model), replayFrameHeight());
    paintReplayFrame(*frame, model, ReplayView{});
    std::string error;
    bool written = writePng(*frame, options.outPath, error);
    destroySurface(frame);
    if (!written) {
        std::fprintf(stderr, "kobalreplay: %s: %s\n", options.outPath, error.c_str());
        return EXIT_STATUS_FAILED;
    }
    return EXIT_STATUS_DONE;
}

// writeReplayGif renders from time 0 and leaves the model at its end; main releases the model
// right after, so no later step depends on where the clock stands.
int writeAnimation(ReplayModel& model, const ReplayOptions& options) {
    std::string error;
    if (!writeReplayGif(model, GifOptions{options.fps, options.speed}, options.outPath, error)) {
        std::fprintf(stderr, "kobalreplay: %s: %s\n", options.outPath, error.c_str());
        return EXIT_STATUS_FAILED;
    }
    return EXIT_STATUS_DONE;
}

// The display is checked here and not earlier, so --png and --gif run without one.
// platformShutdown runs whether or not the window opened. runReplayViewer returns once Escape,
// closing the window or a quit message ends its loop, and it closes the viewer itself.
int watch(ReplayModel& model, const ReplayOptions& options) {
    if (!platformInit()) {
        std::fprintf(stderr, "kobalreplay: no display to open a window on (--png and --gif need none)\n");
        return EXIT_STATUS_FAILED;
    }
    ReplayViewer viewer;
    int status = EXIT_STATUS_DONE;
    if (openReplayViewer(viewer, model, baseName(options.file).c_str())) {
        runReplayViewer(viewer);
    } else {
        std::fprintf(stderr, "kobalreplay: cannot open a window\n");
        status = EXIT_STATUS_FAILED;
    }
    platformShutdown();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // With SIGPIPE ignored, a write to a closed pipe fails with an error instead of ending the
    // process, on platforms that have that signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    ReplayOptions options;
    switch (parseReplayOptions(argc, argv, options)) {
    // Done covers --help and --version, which have already printed their text on stdout.
    case ParseOutcome::Done: return EXIT_STATUS_DONE;
    case ParseOutcome::UsageError: return EXIT_STATUS_USAGE_ERROR;
    case ParseOutcome::Run: break;
    }

    Recording recording;
    std::string error;
    if (!readRecordingFile(options.file, recording, error)) {
        // The reader's line names the file.
        std::fprintf(stderr, "kobalreplay: %s\n", error.c_str());
        return EXIT_STATUS_FAILED;
    }
    // A non-empty warning means the reader kept the whole records before some damage; the replay
    // goes on with that part only.
    if (!recording.warning.empty()) {
        std::fprintf(stderr, "kobalreplay: %s: warning: %s; shown up to there\n", options.file,
                     recording.warning.c_str());
    }

    // loadReplay fills the client's opponent table, so the client state is reset first;
    // computeLayout comes after textInit, and a missing font stops before any model exists.
    resetClientState();
    if (!textInit()) {
        std::fprintf(stderr, "kobalreplay: no usable font\n");
        return EXIT_STATUS_FAILED;
    }
    computeLayout();
    ReplayModel model;
    loadReplay(model, std::move(recording));

    int status = EXIT_STATUS_DONE;
    switch (options.output) {
    case ReplayOutput::Png: status = writePicture(model, options); break;
    case ReplayOutput::Gif: status = writeAnimation(model, options); break;
    case ReplayOutput::Window: status = watch(model, options); break;
    }
    // Runs for every output, also after a failed write or window, so the opponent table is freed
    // before the text shutdown.
    releaseReplay(model);
    textShutdown();
    return status;
}
