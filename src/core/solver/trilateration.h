#pragma once

#include <vector>

#include "core/solver/nelder_mead.h"
#include "core/solver/worker_messages.h"

namespace velk {

// Euclidean distance over the components of `a`. `b` must have at least as many components;
// when it has fewer the distance is undefined and NaN is returned.
double distance(const std::vector<double>& a, const std::vector<double>& b);

// The objective of trilaterate: the sum, over the anchors in list order, of the squared difference
// between the distance from `x` to the anchor and its measured distance. Only the first
// components of each anchor, as many as `x` has (at most three), are used. Lists of different
// lengths give NaN.
double error(const std::vector<double>& x, const std::vector<AnchorLocation>& anchorPositions,
             const std::vector<double>& anchorDistances);

// Where the simplex starts: the anchor locations summed with the weights
// (n - 1) * S / (S - anchorDistances[i]), S the sum of the distances. The weights are deliberately
// not normalised. Lists of different lengths give three NaNs.
std::vector<double> gpsStartPoint(const std::vector<double>& anchorDistances,
                                  const std::vector<AnchorLocation>& anchorPositions);

// The point x, y, z whose distances to the anchors agree best with the measured ones.
// Results that are not numbers are possible (a distance equal to the sum of all of them, lists
// of different lengths); callers screen them.
std::vector<double> trilaterate(const std::vector<double>& anchorDistances,
                                const std::vector<AnchorLocation>& anchorPositions);

// trilaterate with the story of the minimisation (iterations, how it stopped).
NelderMeadRun trilaterationRun(const std::vector<double>& anchorDistances,
                               const std::vector<AnchorLocation>& anchorPositions);

}  // namespace velk
