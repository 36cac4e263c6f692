#pragma once

// The 42 columns of tof_data_table in declaration order:
// X(field name, SQL name, C++ value type, SQL type, nullable)
// The order here is the order of the record fields, the export keys and the CREATE TABLE.
#define VELK_TOF_COLUMNS(X)                               \
  X(id, "id", std::int64_t, "INTEGER", false)             \
  X(cycleId, "cycle_id", std::int64_t, "INTEGER", false)  \
  X(periodId, "period_id", std::int64_t, "INTEGER", true) \
  X(did, "did", std::string, "TEXT", true)                \
  X(ax, "ax", std::int64_t, "INTEGER", true)              \
  X(ay, "ay", std::int64_t, "INTEGER", true)              \
  X(az, "az", std::int64_t, "INTEGER", true)              \
  X(gx, "gx", std::int64_t, "INTEGER", true)              \
  X(gy, "gy", std::int64_t, "INTEGER", true)              \
  X(gz, "gz", std::int64_t, "INTEGER", true)              \
  X(mx, "mx", std::int64_t, "INTEGER", true)              \
  X(my, "my", std::int64_t, "INTEGER", true)              \
  X(mz, "mz", std::int64_t, "INTEGER", true)              \
  X(dida2a, "dida2a", std::string, "TEXT", true)          \
  X(tof1, "tof1", std::int64_t, "INTEGER", true)          \
  X(tof2, "tof2", std::int64_t, "INTEGER", true)          \
  X(tof3, "tof3", std::int64_t, "INTEGER", true)          \
  X(tof4, "tof4", std::int64_t, "INTEGER", true)          \
  X(tof5, "tof5", std::int64_t, "INTEGER", true)          \
  X(tof6, "tof6", std::int64_t, "INTEGER", true)          \
  X(tof7, "tof7", std::int64_t, "INTEGER", true)          \
  X(tof8, "tof8", std::int64_t, "INTEGER", true)          \
  X(tof9, "tof9", std::int64_t, "INTEGER", true)          \
  X(tof10, "tof10", std::int64_t, "INTEGER", true)        \
  X(tof11, "tof11", std::int64_t, "INTEGER", true)        \
  X(tof12, "tof12", std::int64_t, "INTEGER", true)        \
  X(tof13, "tof13", std::int64_t, "INTEGER", true)        \
  X(tof14, "tof14", std::int64_t, "INTEGER", true)        \
  X(arrsi, "arrsi", std::int64_t, "INTEGER", true)        \
  X(trssi, "trssi", std::int64_t, "INTEGER", true)        \
  X(qf, "qf", std::string, "TEXT", true)                  \
  X(xu, "xu", std::int64_t, "INTEGER", true)              \
  X(yu, "yu", std::int64_t, "INTEGER", true)              \
  X(zu, "zu", std::int64_t, "INTEGER", true)              \
  X(x, "x", std::int64_t, "INTEGER", true)                \
  X(y, "y", std::int64_t, "INTEGER", true)                \
  X(z, "z", std::int64_t, "INTEGER", true)                \
  X(speed, "speed", double, "REAL", true)                 \
  X(spin, "spin", std::int64_t, "INTEGER", true)          \
  X(class_, "class", std::string, "TEXT", true)           \
  X(params, "params", std::string, "TEXT", true)          \
  X(misc, "misc", std::string, "TEXT", true)
