// flurbeam-video-thumb -- PATH SIZE: writes the JPEG still of a video to
// standard output and exits 0; exits 1 when the video has no readable frame,
// 2 on bad arguments. The app runs it under a time and memory limit.
#include "services/media/video_frame_extractor.h"

#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--") == 0)
        first = 2;
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: flurbeam-video-thumb -- PATH SIZE\n");
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[first + 1], &end, 10);
    if (!end || *end || size < 1 || size > 4096) {
        std::fprintf(stderr, "flurbeam-video-thumb: bad size\n");
        return 2;
    }
    // One decoding thread: the memory limit is per process.
    cv::setNumThreads(0);
    const flurbeam::VideoStill still = flurbeam::extractVideoStill(argv[first], int(size));
    if (!still.error.empty())
        std::fprintf(stderr, "[MediaThumbnailService] Desktop video thumb error: %s\n", still.error.c_str());
    if (still.jpeg.empty())
        return 1;
    if (std::fwrite(still.jpeg.data(), 1, still.jpeg.size(), stdout) != still.jpeg.size())
        return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
