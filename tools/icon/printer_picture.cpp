#include "printer_picture.h"

#include <algorithm>
#include <cmath>

namespace icon {
namespace {

// The drawing is laid out on a 256-unit square and scaled to the picture.
constexpr double kStroke = 12.0;
constexpr double kThinStroke = 8.0;
constexpr Rgba kBlue = {24, 104, 214, 255};
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Box {
    double left, top, right, bottom, radius;
};

// Signed distance from a point to the outline of a rounded box: negative
// inside, positive outside.
double DistanceToBox(double x, double y, const Box& box) {
    double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    double hx = (box.right - box.left) / 2 - box.radius, hy = (box.bottom - box.top) / 2 - box.radius;
    double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - box.radius;
}

double DistanceToSegment(double x, double y, double x0, double y0, double x1, double y1) {
    double dx = x1 - x0, dy = y1 - y0;
    double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

bool OnOutline(double distance, double width) { return std::fabs(distance) <= width / 2; }
bool Covers(double distance, double width) { return distance <= width / 2; }

// Parts from back to front: the sheet in the paper slot on top, the body
// with its short bar, the sheet coming out at the front. A part in front
// hides the lines of the parts behind it.
const Box kTopSheet = {74, 22, 182, 110, 6};
const Box kBody = {26, 90, 230, 190, 20};
const Box kFrontSheet = {66, 150, 190, 238, 6};

bool Inked(double x, double y) {
    double front = DistanceToBox(x, y, kFrontSheet);
    if (OnOutline(front, kStroke)) return true;
    if (Covers(front, kStroke)) {
        return DistanceToSegment(x, y, 92, 184, 164, 184) <= kThinStroke / 2 ||
               DistanceToSegment(x, y, 92, 208, 140, 208) <= kThinStroke / 2;
    }
    double body = DistanceToBox(x, y, kBody);
    if (OnOutline(body, kStroke)) return true;
    if (Covers(body, kStroke)) return DistanceToSegment(x, y, 170, 122, 198, 122) <= kStroke / 2;
    return OnOutline(DistanceToBox(x, y, kTopSheet), kStroke);
}

}  // namespace

Picture DrawPrinter(int size) {
    Picture picture;
    picture.size = size;
    picture.pixels.assign(std::size_t(size) * size, Rgba{0, 0, 0, 0});
    double scale = 256.0 / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    hits += Inked((x + (sx + 0.5) / kSamples) * scale, (y + (sy + 0.5) / kSamples) * scale);
            if (hits == 0) continue;
            Rgba ink = kBlue;
            ink.a = uint8_t((255 * hits + kSamples * kSamples / 2) / (kSamples * kSamples));
            picture.pixels[std::size_t(y) * size + x] = ink;
        }
    }
    return picture;
}

}  // namespace icon
