#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace flurbeam {

// Decoding of the palm-detection model's raw outputs: the SSD anchor grid,
// box and keypoint regression, score and non-maximum suppression. All
// coordinates are normalised to the model's square input.

struct PalmAnchor {
    float xCenter = 0;
    float yCenter = 0;
};

struct PalmAnchorOptions {
    int inputSize = 192;
    std::vector<int> strides { 8, 16, 16, 16 };
    float offset = 0.5f;
    // One anchor for aspect ratio 1 and one interpolated between scales, per layer.
    int anchorsPerLayer = 2;
};

// 2016 anchors for the default options: 24x24x2 for stride 8 and 12x12x6 for
// the three stride-16 layers, which share one grid.
std::vector<PalmAnchor> generatePalmAnchors(const PalmAnchorOptions& options = {});

struct PalmDetection {
    float score = 0;
    float xMin = 0, yMin = 0, width = 0, height = 0;
    // 0 wrist centre, 1 index base, 2 middle base, 3 ring base, 4 little base,
    // 5 and 6 thumb joints; each (x, y).
    std::array<float, 14> keypoints {};

    float keypointX(int i) const { return keypoints[size_t(2 * i)]; }
    float keypointY(int i) const { return keypoints[size_t(2 * i + 1)]; }
};

inline constexpr int kPalmValuesPerAnchor = 18;
inline constexpr int kPalmKeypoints = 7;

// boxes: anchors.size() x 18 regressors (x, y, w, h, then 7 keypoints), in
// input pixels relative to the anchor; scores: one logit per anchor.
std::vector<PalmDetection> decodePalmDetections(const float* boxes, const float* scores,
    const std::vector<PalmAnchor>& anchors, float minScore = 0.5f, int inputSize = 192);

float intersectionOverUnion(const PalmDetection& a, const PalmDetection& b);

// Greedy by score; each kept detection is the score-weighted mean of the
// boxes and keypoints it suppresses (steadier than keeping the top one alone).
std::vector<PalmDetection> nonMaxSuppression(std::vector<PalmDetection> detections, float iouThreshold = 0.3f);

} // namespace flurbeam
