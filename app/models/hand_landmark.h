#pragma once

namespace flurbeam {

// One point of a hand, x and y normalised to 0..1 over the mirrored camera
// image. A hand is 21 of them in the hand model's order (0 wrist, 1-4 thumb,
// 5-8 index, 9-12 middle, 13-16 ring, 17-20 little finger).
struct HandLandmark {
    double x = 0;
    double y = 0;

    friend bool operator==(const HandLandmark&, const HandLandmark&) = default;
};

} // namespace flurbeam
