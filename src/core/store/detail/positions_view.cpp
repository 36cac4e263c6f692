#include "core/store/detail/positions_view.h"

#include "core/store/sqlite_handle.h"

namespace velk {

// A row's time is its cycle's (the arrival of the frame that opened it) plus 5 ms per period.
// The cycles drive the join (CROSS JOIN keeps them the outer loop), so each finds its rows by
// the table's row id: the cost grows with the rows, not with rows times cycles. Times are
// computed in whole milliseconds, as the command-line export writes them: the wall clock cut
// to the millisecond, the session time rounded to it.
const char* const kCreatePositionsViewStatement =
    "CREATE VIEW IF NOT EXISTS \"positions\" AS SELECT "
    "CASE WHEN r.\"clock\" = 'wall' THEN strftime('%Y-%m-%dT%H:%M:%fZ', "
    "((c.\"time_us\" + t.\"period_id\" * 5000) / 1000) / 1000.0, 'unixepoch') END AS "
    "\"time_utc\", "
    "((c.\"time_us\" - (SELECT \"time_us\" FROM \"session_cycles\" ORDER BY \"first_row_id\" "
    "LIMIT 1) + t.\"period_id\" * 5000 + 500) / 1000) / 1000.0 AS \"t_s\", "
    "x.\"station\" AS \"station\", "
    "t.\"did\" AS \"tag\", "
    "n.\"name\" AS \"name\", "
    "t.\"x\" / 1000.0 AS \"x_m\", "
    "t.\"y\" / 1000.0 AS \"y_m\", "
    "t.\"xu\" / 1000.0 AS \"raw_x_m\", "
    "t.\"yu\" / 1000.0 AS \"raw_y_m\", "
    "r.\"positioning\" AS \"mode\", "
    "f.\"anchors\" AS \"anchors\", "
    "f.\"residual_mm\" AS \"residual_mm\" "
    "FROM \"session_cycles\" AS c "
    "CROSS JOIN \"tof_data_table\" AS t ON t.\"id\" BETWEEN c.\"first_row_id\" AND "
    "c.\"last_row_id\" "
    "LEFT JOIN \"session_runs\" AS r ON r.\"run\" = c.\"run\" "
    "LEFT JOIN \"session_run_context\" AS x ON x.\"run\" = c.\"run\" "
    "LEFT JOIN \"session_device_names\" AS n ON n.\"did\" = t.\"did\" "
    "LEFT JOIN \"session_fixes\" AS f ON f.\"row_id\" = t.\"id\" "
    "WHERE t.\"x\" IS NOT NULL AND t.\"y\" IS NOT NULL AND t.\"period_id\" IS NOT NULL "
    "ORDER BY t.\"id\";";

void createPositionsView(SqliteConnection& connection) {
  connection.execute(kCreatePositionsViewStatement);
}

}  // namespace velk
