#pragma once

#include <cstdint>
#include <string>

#include "core/model/measurement_row.h"

namespace velk {

// The SQL text of every statement the measurement store runs on tof_data_table, in one place.
// Reads and updates by cycle id all end with `"id" >= ?`, the first id within reach, and then
// with `"id" BETWEEN ? AND ?`, a span of ids that holds the rows asked for (see RowLocator).
namespace tof_sql {

// Every column of every row, ascending id.
const std::string& selectAll();
// Every column of one tag's rows, cycles ?1 to ?2, did ?3, id from ?4, span ?5 to ?6.
const std::string& selectWindow();
// cycle_id, period_id, xu, yu, id of one tag's rows: cycles ?1 to ?2, did ?3, id from ?4, span
// ?5 to ?6.
const std::string& selectWindowPositions();
// The same columns, cycles from ?1 on, did ?2, id from ?3, span ?4 to ?5.
const std::string& selectPositionsFrom();
// tof1, tof2, tof7, tof8 of the ?4 newest rows with did ?1 and dida2a ?2 and an id below ?3.
const std::string& selectAnchorTofs();
// The same columns of row ?1 when its did is ?2 and its dida2a ?3.
const std::string& selectAnchorTofsOf();
// id, cycle_id, did, period_id, dida2a of the rows from id ?1 on, ascending.
const std::string& selectLocatedColumns();
// class ?1, params ?2 of cycle ?3, did ?4, period ?5, id from ?6, span ?7 to ?8.
const std::string& updateEvent();
// xu ?1, yu ?2, zu ?3 of cycle ?4, did ?5, period ?6, id from ?7, span ?8 to ?9.
const std::string& updateRawPosition();
// params ?1 of row ?2.
const std::string& updateParams();
// x ?1, y ?2 of cycle ?3, did ?4, period ?5, id from ?6, span ?7 to ?8.
const std::string& updateSmoothedPeriod();
// All sixteen periods of one cycle's rows in one statement: parameters 2k+1 and 2k+2 are period
// k's x and y, 33 the cycle, 34 the device, 35 the first id the update may reach, 36 and 37 the
// span.
const std::string& updateSmoothedCycle();
// Removes row ?1.
const std::string& deleteRow();
// The id sequence, read and set (?1).
const std::string& selectSequence();
const std::string& setSequence();
const std::string& countRows();
const std::string& userVersion();

// An INSERT of exactly the columns `columns` names, in their order.
std::string insertStatement(const ColumnMap& columns);
// Which columns a row names, a bit per declaration position: rows of the same shape share one
// prepared INSERT.
std::uint64_t columnMask(const ColumnMap& columns);
// The INSERT of the columns a mask names, in declaration order: a row's own mask
// (RowValues::presentColumns) gives the INSERT its column map would.
std::string insertStatement(std::uint64_t mask);
// The INSERT of `rows` rows of that shape in one statement: row k's columns are parameters
// k * columns + 1, ... (one AUTOINCREMENT bookkeeping for them all).
std::string insertStatement(std::uint64_t mask, std::size_t rows);

}  // namespace tof_sql
}  // namespace velk
