#pragma once

#include <string>
#include <vector>

namespace flurbeam {

// The still of a video: the frame at 500 ms, else the first frame, scaled so
// that its longest side is at most `size`, as JPEG at quality 80. Used only by
// the helper program, so the app itself never links a video decoder.
struct VideoStill {
    std::vector<unsigned char> jpeg; // empty: no still
    std::string error; // set when something failed on the way
};

VideoStill extractVideoStill(const std::string& path, int size);

// The scaled width and height for a frame of w x h and a longest side of size.
void scaledStillSize(int w, int h, int size, int& outW, int& outH);

} // namespace flurbeam
