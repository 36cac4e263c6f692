#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velk {

class SqliteConnection;

// What a session knows of its installation beyond the measurements, in two small tables beside
// the measurement table (which, with its CSV, never changes):
//   session_device_names (did, name): the names the operator gave devices;
//   session_run_context (run, station, site_*): per run, the station that recorded it and the
//   site frame its positions were shown and sent in.
// Both are optional: a session written without them reads as having no names, no station and
// no site frame.
inline constexpr const char* kDeviceNamesTable = "session_device_names";
inline constexpr const char* kRunContextTable = "session_run_context";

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

// Records a device's name (replacing an earlier one). Throws DatabaseError.
void recordDeviceName(SqliteConnection& connection, const std::string& deviceId,
                      const std::string& name);
// Records a run's station and site frame (replacing what the run had). Throws DatabaseError.
void recordRunContext(SqliteConnection& connection, std::int64_t run, const RunContext& context);

// What the session recorded; empty where it has neither table. Throws DatabaseError.
SessionContext readSessionContext(SqliteConnection& connection);

}  // namespace velk
