/*
 * Turns the palm model's raw tensors into palm detections in coordinates normalised to its input.
 * The anchors from generatePalmAnchors must be built with the options the model was made for,
 * because decodePalmDetections pairs anchor i with row i of the boxes and scores. The decoded list
 * then goes to nonMaxSuppression, which sorts by score, groups overlapping boxes and replaces each
 * group with a weighted average.
 */
#include "services/hands/detector/palm_decoding.h"

#include <algorithm>
#include <cmath>

namespace flurbeam {

std::vector<PalmAnchor> generatePalmAnchors(const PalmAnchorOptions& options)
{
    std::vector<PalmAnchor> anchors;
    const size_t layers = options.strides.size();
    size_t layer = 0;
    // Walks the layers in runs of equal stride. Each run is emitted row by row over its grid, with
    // all of a cell's anchors next to each other; this order must match the model's output rows.
    while (layer < layers) {
        // Consecutive layers with one stride share a grid; their anchors sit together per cell.
        size_t last = layer;
        int perCell = 0;
        while (last < layers && options.strides[last] == options.strides[layer]) {
            perCell += options.anchorsPerLayer;
            ++last;
        }
        const int stride = options.strides[layer];
        // Ceiling division, so a size that the stride does not divide still covers the edge:
        // 192/16 gives 12, while 200/16 would give 13.
        const int grid = (options.inputSize + stride - 1) / stride;
        for (int y = 0; y < grid; ++y) {
            for (int x = 0; x < grid; ++x) {
                // With offset 0.5 each anchor sits at its cell's midpoint: cell 0 of a 24-cell
                // grid is at 0.5/24, about 0.0208.
                const PalmAnchor a { (x + options.offset) / float(grid), (y + options.offset) / float(grid) };
                for (int k = 0; k < perCell; ++k)
                    anchors.push_back(a);
            }
        }
        // Jumping to the end of the run keeps layers that share a stride from emitting their grid
        // twice.
        layer = last;
    }
    return anchors;
}

std::vector<PalmDetection> decodePalmDetections(
    const float* boxes, const float* scores, const std::vector<PalmAnchor>& anchors, float minScore, int inputSize)
{
    std::vector<PalmDetection> out;
    const float scale = float(inputSize);
    for (size_t i = 0; i < anchors.size(); ++i) {
        // Clamping keeps exp finite. A NaN logit stays NaN, fails the negated comparison below and
        // is skipped.
        const float logit = std::clamp(scores[i], -100.0f, 100.0f);
        const float score = 1.0f / (1.0f + std::exp(-logit));
        if (!(score >= minScore))
            continue;
        // Row i of the boxes; boxes must hold anchors.size() * 18 floats and scores must hold
        // anchors.size() floats.
        const float* raw = boxes + i * kPalmValuesPerAnchor;
        const PalmAnchor& a = anchors[i];
        // Offsets come in input pixels, so dividing by inputSize puts them on the anchors'
        // normalised scale. Example: raw x 9.6 with input 192 adds 0.05 to the anchor's x. Sizes
        // are not added to anything from the anchor.
        const float cx = raw[0] / scale + a.xCenter;
        const float cy = raw[1] / scale + a.yCenter;
        const float w = raw[2] / scale;
        const float h = raw[3] / scale;
        // Drops non-finite centres, sizes that are not positive (NaN included) and areas that
        // overflow, so IoU and weighting later never see an empty box.
        if (!std::isfinite(cx) || !std::isfinite(cy) || !(w > 0) || !(h > 0) || !std::isfinite(w * h))
            continue;
        PalmDetection d;
        d.score = score;
        d.xMin = cx - w / 2;
        d.yMin = cy - h / 2;
        d.width = w;
        d.height = h;
        for (int k = 0; k < kPalmKeypoints; ++k) {
            // Keypoints decode the same way as the centre, as offsets from the anchor.
            d.keypoints[size_t(2 * k)] = raw[4 + 2 * k] / scale + a.xCenter;
            d.keypoints[size_t(2 * k + 1)] = raw[5 + 2 * k] / scale + a.yCenter;
        }
        out.push_back(d);
    }
    return out;
}

float intersectionOverUnion(const PalmDetection& a, const PalmDetection& b)
{
    const float ix = std::min(a.xMin + a.width, b.xMin + b.width) - std::max(a.xMin, b.xMin);
    const float iy = std::min(a.yMin + a.height, b.yMin + b.height) - std::max(a.yMin, b.yMin);
    if (ix <= 0 || iy <= 0)
        return 0;
    const float inter = ix * iy;
    const float uni = a.width * a.height + b.width * b.height - inter;
    return uni > 0 ? inter / uni : 0;
}

std::vector<PalmDetection> nonMaxSuppression(std::vector<PalmDetection> detections, float iouThreshold)
{
    // A stable sort keeps equal scores in decode order, so the grouping comes out the same on
    // every run.
    std::stable_sort(detections.begin(), detections.end(),
        [](const PalmDetection& a, const PalmDetection& b) { return a.score > b.score; });
    std::vector<PalmDetection> kept;
    std::vector<bool> used(detections.size(), false);
    for (size_t i = 0; i < detections.size(); ++i) {
        if (used[i])
            continue;
        const PalmDetection& top = detections[i];
        PalmDetection sum {};
        float weight = 0;
        // Starts at i so the top box joins its own group. Every later unused box with IoU above
        // the threshold joins too and is marked used, so each box ends up in at most one group.
        for (size_t j = i; j < detections.size(); ++j) {
            if (used[j])
                continue;
            const PalmDetection& d = detections[j];
            // An IoU exactly at the threshold does not join the group.
            if (j != i && intersectionOverUnion(top, d) <= iouThreshold)
                continue;
            used[j] = true;
            weight += d.score;
            sum.xMin += d.score * d.xMin;
            sum.yMin += d.score * d.yMin;
            sum.width += d.score * (d.xMin + d.width); // right edge, divided below
            sum.height += d.score * (d.yMin + d.height); // bottom edge
            for (size_t k = 0; k < sum.keypoints.size(); ++k)
                sum.keypoints[k] += d.score * d.keypoints[k];
        }
        PalmDetection merged;
        // The group keeps the top box's score, not the mean score.
        merged.score = top.score;
        // Edges are averaged, not widths, and the width is the mean right edge minus the mean left
        // edge. Example: [0,1] with score 0.9 and [0.2,1.2] with score 0.6 have weight 1.5, so
        // xMin = 0.12/1.5 = 0.08, right edge = 1.62/1.5 = 1.08, width 1.
        merged.xMin = sum.xMin / weight;
        merged.yMin = sum.yMin / weight;
        merged.width = sum.width / weight - merged.xMin;
        merged.height = sum.height / weight - merged.yMin;
        for (size_t k = 0; k < sum.keypoints.size(); ++k)
            merged.keypoints[k] = sum.keypoints[k] / weight;
        kept.push_back(merged);
    }
    return kept;
}

} // namespace flurbeam
