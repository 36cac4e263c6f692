#pragma once

namespace velk {

class SqliteConnection;

// The view "positions" of a session: one row per tag and period with a smoothed position, the
// same columns as `velk-cli export --positions` writes in the survey's frame (time_utc, t_s,
// station, tag, name, x_m, y_m, raw_x_m, raw_y_m, mode, anchors, residual_mm), joined from the
// measurement table, the cycles' time axis, the runs and the session's context. A view stores
// nothing: the measurement table and its CSV stay as they are.
inline constexpr const char* kPositionsView = "positions";

// The view's statement.
extern const char* const kCreatePositionsViewStatement;

// Creates the view where it is missing; the axis and context tables must exist. Throws
// DatabaseError.
void createPositionsView(SqliteConnection& connection);

}  // namespace velk
