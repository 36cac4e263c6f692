#pragma once

#include <Eigen/Dense>
#include <deque>
#include <optional>

namespace velk {

// A constant-velocity Kalman filter over a tag's positions in the plane, on a time axis of
// milliseconds, with a fixed-lag smoother over its recent epochs. State: x, y (mm) and their
// rates (mm per ms). A measurement that disagrees with the prediction beyond the chi-square
// bound is refused; after a run of refusals the filter starts again from the measurement, since
// by then the prediction, not the measurements, is what went wrong (an owner that can tell which
// measurements to trust turns this off and restarts it itself).
class MotionFilter {
 public:
  struct Settings {
    // White acceleration, (mm/ms^2)^2 per ms: enough for a walker who turns, so that the gate
    // refuses jumps and not turns (measured over simulated walks).
    double accelerationNoise = 1e-4;
    double gate = 13.82;            // chi-square, 2 degrees of freedom, 0.1 % false refusals
    int refusalsBeforeRestart = 8;  // 0: never (the owner restarts it)
    double maxGapMs = 1000.0;       // a longer silence restarts the filter at the next measurement
    double lagMs = 320.0;           // how far back the smoother still revises
  };

  struct Epoch {
    double timeMs = 0.0;
    Eigen::Vector4d filtered;
    Eigen::Matrix4d filteredCov;
    Eigen::Vector4d predicted;  // from the epoch before (equal to filtered for the first)
    Eigen::Matrix4d predictedCov;
    Eigen::Vector4d smoothed;
  };

  // Where a measurement is expected and how far from there it may fall: the predicted position
  // and the covariance the gate compares an innovation with (the prediction's own plus the
  // measurement's spread).
  struct Expected {
    Eigen::Vector2d position;
    Eigen::Matrix2d covariance;
  };

  MotionFilter() : MotionFilter(Settings{}) {}
  explicit MotionFilter(const Settings& settings) : settings_(settings) {}

  // A measured position at `timeMs` with a standard deviation per axis. False when the gate
  // refused it. A time that does not move forward restarts the filter.
  bool update(double timeMs, double x, double y, double sigmaMm);

  // Where a measurement with `sigmaMm` per axis at `timeMs` is expected. Nothing before the first
  // measurement, or for a time the next update would start again from (not after the last
  // epoch, or beyond the longest silence).
  std::optional<Expected> expectedAt(double timeMs, double sigmaMm) const;

  // Runs the smoother back over the epochs within the lag; their `smoothed` state is then the
  // best estimate, and the latest epoch's equals its filtered state.
  void smoothLag();

  // The position at `timeMs` from the smoothed epoch at or before it (the first one for an
  // earlier time), moved on at its velocity. Nothing before the first measurement.
  std::optional<Eigen::Vector2d> positionAt(double timeMs) const;

  // Starts again from a measured position, forgetting the track so far.
  void restart(double timeMs, double x, double y, double sigmaMm);

  bool started() const { return !epochs_.empty(); }
  double lastTimeMs() const { return epochs_.empty() ? 0.0 : epochs_.back().timeMs; }
  const std::deque<Epoch>& epochs() const { return epochs_; }
  // The squared Mahalanobis distance of the last measurement offered.
  double lastDistance() const { return lastDistance_; }

 private:
  bool restartsAt(double timeMs) const;
  // The state at `timeMs` predicted from the last epoch, with its covariance.
  void predict(double timeMs, Eigen::Vector4d& state, Eigen::Matrix4d& covariance) const;
  static Eigen::Matrix2d innovationCovariance(const Eigen::Matrix4d& predictedCov, double sigmaMm);
  static Eigen::Matrix4d transition(double dt);
  Eigen::Matrix4d processNoise(double dt) const;

  Settings settings_;
  std::deque<Epoch> epochs_;
  int refusals_ = 0;
  double lastDistance_ = 0.0;
};

}  // namespace velk
