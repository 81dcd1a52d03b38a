#pragma once

#include <Eigen/Core>
#include <vector>

namespace brenmoor {

// Turns closed profiles of any point counts and starting points into lists of
// one length whose points correspond one to one, so a loft can join point i
// of one profile to point i of the next. Profiles are closed polygons in
// their plane's coordinates without a repeated closing point. Inputs that
// cannot be resampled pass through unchanged.
namespace LoftCorrespondence {

using Profile = std::vector<Eigen::Vector2d>;

// A profile with, per point, whether the outline's direction breaks there:
// a corner, which a point moved along the outline would cut. Points sampled
// within a smooth curve are no corner.
struct Section {
    Profile points;
    std::vector<bool> corners;
};

// The corners of a profile whose pieces are not known: the points where it
// turns by about 30 degrees or more. A curve flattened into points turns
// less at each; a polygon drawn with many sides may too, which only the
// sketch's pieces tell apart.
std::vector<bool> guessedCorners(const Profile& points);

struct Result {
    Profile start;
    // Resampled and turned to match the start.
    Profile end;
};

// Positive for counter-clockwise order; 0 below three points.
double signedArea(const Profile& points);
// The points reversed when their winding disagrees with targetSign (0 counts
// as negative); unchanged when they enclose no area.
Profile oriented(const Profile& points, double targetSign);
// The same for a section, its marks following their points.
Section oriented(Section section, double targetSign);
// count points equally spaced along the closed polygon, from its first point.
Profile resampleClosedByArcLength(const Profile& points, int count);
// The rotation of b that best matches a point by point, after both are
// centred and scaled to unit spread; the smallest such shift on ties.
int bestCyclicShift(const Profile& a, const Profile& b);
// The points without those that repeat the one before (the last compared with
// the first), within 1e-12.
Profile withoutRepeatedVertices(const Profile& points);
// correspondMany of the two sections.
Result correspond(Section start, Section end, int maxCount);
// correspondMany of the two profiles, their corners guessed.
Result correspond(const Profile& start, const Profile& end, int maxCount);
// Every section without repeated vertices, brought to one count: the
// section that keeps its own points leads (one with corners before a smooth
// one), and every other that has no corners of its own to keep is sampled at
// the leader's shares of its length, from its point against the first
// section's first point, so that sections whose points lie unevenly do not
// twist the loft. Every point of a section so sampled (its corners, and
// the points a curve of it was flattened into), and the first section's
// first point, are points of every section too: each loop keeps its own
// points and the sides join them at equal shares of length. The count grows
// by those between the leader's points; past maxCount the points that are
// no corner give way, the most crowded first. Where no section leads, all
// are resampled evenly and each is turned to match the one before.
std::vector<Profile> correspondMany(std::vector<Section> sections, int maxCount);
// The same for profiles whose corners are guessed.
std::vector<Profile> correspondMany(std::vector<Profile> sections, int maxCount);

}  // namespace LoftCorrespondence

}  // namespace brenmoor
