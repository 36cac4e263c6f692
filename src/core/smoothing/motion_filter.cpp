/*
 * Tracks a position and its velocity through noisy measurements and answers where the track was or
 * will be. Each accepted measurement appends an epoch holding both the prediction and the
 * corrected state, and the backward pass needs both. A new epoch's smoothed state starts as its
 * filtered one and older epochs are revised only by smoothLag, so call that after update and
 * before positionAt to get the revised track.
 */
#include "core/smoothing/motion_filter.h"

#include <cmath>

namespace velk {
namespace {

// A walking person's speed is unknown at the start: up to a few metres per second.
constexpr double kStartSpeedSigma = 2.0;  // mm per ms

}  // namespace

Eigen::Matrix4d MotionFilter::transition(double dt) {
  Eigen::Matrix4d f = Eigen::Matrix4d::Identity();
  f(0, 2) = dt;
  f(1, 3) = dt;
  return f;
}

// White acceleration integrated over dt, which ties each position to its own rate. With the
// default noise and dt = 60 ms: a = 7.2, b = 0.18, c = 0.006.
Eigen::Matrix4d MotionFilter::processNoise(double dt) const {
  const double q = settings_.accelerationNoise;
  const double a = q * dt * dt * dt / 3.0;
  const double b = q * dt * dt / 2.0;
  const double c = q * dt;
  Eigen::Matrix4d noise = Eigen::Matrix4d::Zero();
  noise(0, 0) = a;
  noise(1, 1) = a;
  noise(0, 2) = noise(2, 0) = b;
  noise(1, 3) = noise(3, 1) = b;
  noise(2, 2) = c;
  noise(3, 3) = c;
  return noise;
}

void MotionFilter::restart(double timeMs, double x, double y, double sigmaMm) {
  epochs_.clear();
  refusals_ = 0;
  Epoch epoch;
  epoch.timeMs = timeMs;
  epoch.filtered << x, y, 0.0, 0.0;
  epoch.filteredCov = Eigen::Matrix4d::Zero();
  // The speed starts at zero but with a wide spread, so the next measurements set it: after 60 ms
  // it alone adds 2 * 60 = 120 mm of sigma to the predicted position.
  epoch.filteredCov(0, 0) = epoch.filteredCov(1, 1) = sigmaMm * sigmaMm;
  epoch.filteredCov(2, 2) = epoch.filteredCov(3, 3) = kStartSpeedSigma * kStartSpeedSigma;
  epoch.predicted = epoch.filtered;
  epoch.predictedCov = epoch.filteredCov;
  epoch.smoothed = epoch.filtered;
  epochs_.push_back(epoch);
}

// An equal time restarts too, so past this check dt is above zero and predict has an epoch to
// start from.
bool MotionFilter::restartsAt(double timeMs) const {
  return epochs_.empty() || !(timeMs > epochs_.back().timeMs) ||
         timeMs - epochs_.back().timeMs > settings_.maxGapMs;
}

void MotionFilter::predict(double timeMs, Eigen::Vector4d& state,
                           Eigen::Matrix4d& covariance) const {
  const Epoch& last = epochs_.back();
  const double dt = timeMs - last.timeMs;
  const Eigen::Matrix4d f = transition(dt);
  state = f * last.filtered;
  covariance = f * last.filteredCov * f.transpose() + processNoise(dt);
}

Eigen::Matrix2d MotionFilter::innovationCovariance(const Eigen::Matrix4d& predictedCov,
                                                   double sigmaMm) {
  Eigen::Matrix2d s = predictedCov.topLeftCorner<2, 2>();
  s(0, 0) += sigmaMm * sigmaMm;
  s(1, 1) += sigmaMm * sigmaMm;
  return s;
}

std::optional<MotionFilter::Expected> MotionFilter::expectedAt(double timeMs,
                                                               double sigmaMm) const {
  if (restartsAt(timeMs)) return std::nullopt;
  Eigen::Vector4d state;
  Eigen::Matrix4d covariance;
  predict(timeMs, state, covariance);
  return Expected{state.head<2>(), innovationCovariance(covariance, sigmaMm)};
}

bool MotionFilter::update(double timeMs, double x, double y, double sigmaMm) {
  lastDistance_ = 0.0;
  if (restartsAt(timeMs)) {
    restart(timeMs, x, y, sigmaMm);
    return true;
  }
  Eigen::Vector4d predicted;
  Eigen::Matrix4d predictedCov;
  predict(timeMs, predicted, predictedCov);

  const Eigen::Vector2d innovation(x - predicted(0), y - predicted(1));
  const Eigen::Matrix2d s = innovationCovariance(predictedCov, sigmaMm);
  const Eigen::Matrix2d sInverse = s.inverse();
  lastDistance_ = innovation.dot(sInverse * innovation);
  // Written negated so that a NaN distance is refused as well. A refusal adds no epoch, so the
  // next prediction still starts from the last accepted one, with a wider covariance. At the
  // default of 8, seven refusals in a row return false and the eighth restarts here.
  if (!(lastDistance_ <= settings_.gate)) {
    if (settings_.refusalsBeforeRestart > 0 && ++refusals_ >= settings_.refusalsBeforeRestart) {
      restart(timeMs, x, y, sigmaMm);
      return true;
    }
    return false;
  }
  refusals_ = 0;
  // Only positions are measured, so the first two columns carry the correction into the rates as
  // well, through their covariance with the position.
  const Eigen::Matrix<double, 4, 2> gain = predictedCov.leftCols<2>() * sInverse;
  Epoch epoch;
  epoch.timeMs = timeMs;
  epoch.predicted = predicted;
  epoch.predictedCov = predictedCov;
  epoch.filtered = predicted + gain * innovation;
  epoch.filteredCov = predictedCov - gain * predictedCov.topRows<2>();
  epoch.smoothed = epoch.filtered;
  epochs_.push_back(epoch);
  // Epochs beyond the lag are final; one more stays as the start of the interpolation.
  while (epochs_.size() > 2 && epochs_[1].timeMs < timeMs - settings_.lagMs) epochs_.pop_front();
  return true;
}

void MotionFilter::smoothLag() {
  if (epochs_.empty()) return;
  epochs_.back().smoothed = epochs_.back().filtered;
  const double oldest = epochs_.back().timeMs - settings_.lagMs;
  // Runs from newest to oldest because each step needs the next epoch's smoothed state already
  // revised; a single epoch skips the loop.
  for (std::size_t k = epochs_.size() - 1; k-- > 0;) {
    Epoch& here = epochs_[k];
    const Epoch& next = epochs_[k + 1];
    if (here.timeMs < oldest) break;  // final: revised no more
    const Eigen::Matrix4d f = transition(next.timeMs - here.timeMs);
    // The stored prediction of the next epoch was made from this one's filtered state, so its miss
    // against the smoothed state is what this epoch still has to learn.
    const Eigen::Matrix4d c = here.filteredCov * f.transpose() * next.predictedCov.inverse();
    here.smoothed = here.filtered + c * (next.smoothed - next.predicted);
  }
}

std::optional<Eigen::Vector2d> MotionFilter::positionAt(double timeMs) const {
  if (epochs_.empty()) return std::nullopt;
  std::size_t k = 0;
  while (k + 1 < epochs_.size() && epochs_[k + 1].timeMs <= timeMs) ++k;
  const Epoch& from = epochs_[k];
  const double dt = timeMs - from.timeMs;
  if (k + 1 < epochs_.size() && dt > 0.0) {
    // Between two epochs: the cubic through both positions with their velocities.
    const Epoch& to = epochs_[k + 1];
    const double h = to.timeMs - from.timeMs;
    const double s = dt / h;
    // Halfway (s = 0.5) the weights are 0.5, 0.125, 0.5 and -0.125. Rates are per ms while s runs
    // from 0 to 1, hence the factor h.
    const double h00 = 2 * s * s * s - 3 * s * s + 1;
    const double h10 = s * s * s - 2 * s * s + s;
    const double h01 = -2 * s * s * s + 3 * s * s;
    const double h11 = s * s * s - s * s;
    return Eigen::Vector2d(h00 * from.smoothed(0) + h10 * h * from.smoothed(2) +
                               h01 * to.smoothed(0) + h11 * h * to.smoothed(2),
                           h00 * from.smoothed(1) + h10 * h * from.smoothed(3) +
                               h01 * to.smoothed(1) + h11 * h * to.smoothed(3));
  }
  // Reached on an epoch's exact time, after the last epoch, or before the first, where dt is
  // negative and the line runs backwards.
  return Eigen::Vector2d(from.smoothed(0) + from.smoothed(2) * dt,
                         from.smoothed(1) + from.smoothed(3) * dt);
}

}  // namespace velk
