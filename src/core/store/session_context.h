#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velk {

class SqliteConnection;
class SqliteStatement;

// What a session knows of its installation beyond the measurements, in two small tables beside
// the measurement table (which, with its CSV, never changes):
//   session_device_names (did, name): the names the operator gave devices;
//   session_run_context (run, station, site_*): per run, the station that recorded it and the
//   site frame its positions were shown and sent in.
// Both are optional: a session written without them reads as having no names, no station and
// no site frame.
inline constexpr const char* kDeviceNamesTable = "session_device_names";
inline constexpr const char* kRunContextTable = "session_run_context";
// session_fixes (row_id, anchors, anchor_ids, residual_mm): per raw position, the anchors its
// solve used and how well their ranges agree on it, keyed by the row that holds the position.
inline constexpr const char* kFixesTable = "session_fixes";

// Records the solve of the raw position in the row of tag `did`, cycle `cycleId`, period
// `periodId` from row id `fromId` on (the rows this process can reach; cycle ids repeat), as
// the statement kRecordFixStatement does: ?1 anchors, ?2 anchor ids separated by spaces,
// ?3 residual in millimetres, ?4 cycle, ?5 did, ?6 period, ?7 from id. A position solved again
// replaces the earlier record.
extern const char* const kRecordFixStatement;

// The site frame as a run recorded it (see SiteFrame): mirror y, rotate, then move. Millimetres.
struct RecordedSiteFrame {
  bool mirrored = false;
  double rotationRadians = 0.0;
  double offsetXMm = 0.0;
  double offsetYMm = 0.0;
  bool operator==(const RecordedSiteFrame&) const = default;
};

struct RunContext {
  std::string station;  // empty: none recorded
  std::optional<RecordedSiteFrame> siteFrame;
  bool operator==(const RunContext&) const = default;
};

struct SessionContext {
  std::map<std::string, std::string> deviceNames;  // by device id
  std::map<std::int64_t, RunContext> runs;         // by run
};

// Creates both tables where they are missing. Throws DatabaseError.
void createSessionContextTables(SqliteConnection& connection);

// The statements that record them: ?1 did, ?2 name; ?1 run, ?2 station (NULL: none), ?3 to ?6
// the site frame's mirrored (0 or 1), rotation, offsets (all NULL: none).
extern const char* const kRecordDeviceNameStatement;
extern const char* const kRecordRunContextStatement;
// Binds a run's context to kRecordRunContextStatement.
void bindRunContext(SqliteStatement& insert, std::int64_t run, const RunContext& context);

// Records a device's name (replacing an earlier one). Throws DatabaseError.
void recordDeviceName(SqliteConnection& connection, const std::string& deviceId,
                      const std::string& name);
// Records a run's station and site frame (replacing what the run had). Throws DatabaseError.
void recordRunContext(SqliteConnection& connection, std::int64_t run, const RunContext& context);

// What the session recorded; empty where it has neither table. Throws DatabaseError.
SessionContext readSessionContext(SqliteConnection& connection);

}  // namespace velk
