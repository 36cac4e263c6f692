/*
 * Formats the live output's events as JSON objects, one shape for each kind of message. The write
 * functions put an object into the caller's writer, and most string-returning ones wrap them with
 * a writer of their own. Positions pass through helpers that pick the frame, the rounding and null
 * for a length that has no 64-bit integer. Wall-clock time and device names come from the context,
 * except that a zone crossing brings its own clock time. The station is spliced into finished text
 * afterwards.
 */
#include "core/output/live_payloads.h"

#include "core/runtime/utc_text.h"

#include <cmath>

#include "core/json/json_writer.h"

namespace velk {
namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

// The bounds are half open because -2^63 is a valid 64-bit integer while 2^63 is one past the
// largest. It guards the casts below, which are undefined for a value outside that range.
bool fitsMillimetres(double value) {
  return std::isfinite(value) && value < kTwoTo63 && value >= -kTwoTo63;
}

// A length as JSON: null when it does not fit, so a broken frame never yields a false position.
void roundedLength(JsonWriter& json, double value) {
  // The check runs on the rounded value, the one that is cast. Halves go away from zero: 2.5 gives
  // 3 and -2.5 gives -3.
  const double rounded = std::round(value);
  if (!fitsMillimetres(rounded)) {
    json.null();
    return;
  }
  json.integer(static_cast<std::int64_t>(rounded));
}

// Like roundedLength but cut toward zero, so -12.7 gives -12 where rounding would give -13. It
// serves anchors in the survey frame.
void truncatedLength(JsonWriter& json, double value) {
  const double truncated = std::trunc(value);
  if (!fitsMillimetres(truncated)) {
    json.null();
    return;
  }
  json.integer(static_cast<std::int64_t>(truncated));
}

void frameName(JsonWriter& json, const std::optional<SiteFrame>& frame) {
  json.key("frame").string(frame ? "site" : "survey");
}

// x and y of a stored integer position, moved into the site frame when there is one.
void storedPosition(JsonWriter& json, std::int64_t x, std::int64_t y,
                    const std::optional<SiteFrame>& frame) {
  // Without a frame the integers are written directly. The way through double below could lose
  // digits beyond 2^53.
  if (!frame) {
    json.key("x").integer(x).key("y").integer(y);
    return;
  }
  const Point2 site = frame->toSite(static_cast<double>(x), static_cast<double>(y));
  json.key("x");
  roundedLength(json, site.x);
  json.key("y");
  roundedLength(json, site.y);
}

// "ts": the event's wall-clock time, or null without a wall clock.
void wallClockTime(JsonWriter& json, std::int64_t timeMicros, const PayloadContext& context) {
  json.key("ts");
  if (context.wallOriginMicros) {
    // Both terms are in microseconds: an origin of 5000000 and a session time of 250000 give
    // 5250000 since 1970.
    json.string(isoUtcText(*context.wallOriginMicros + timeMicros));
  } else {
    json.null();
  }
}

// "name": the device's name, or null when it has none.
void deviceName(JsonWriter& json, const std::string& id, const DeviceNameMap* names) {
  json.key("name");
  if (names != nullptr) {
    // A missing map and an id the map does not hold both fall through to the null below, so the
    // key has a value in either case.
    if (const auto found = names->find(id); found != names->end()) {
      json.string(found->second);
      return;
    }
  }
  json.null();
}

}  // namespace

std::string layoutPayload(const LayoutEvent& event, const std::optional<SiteFrame>& frame,
                          const DeviceNameMap* names) {
  JsonWriter json;
  json.beginObject().key("time").integer(event.timeMicros);
  frameName(json, frame);
  json.key("anchors").beginArray();
  for (const LocatedAnchor& anchor : event.anchors) {
    json.beginObject().key("id").string(anchor.id);
    // The same coordinate can differ by a millimetre between the branches: 1999.6 is written as
    // 2000 if the site frame leaves it there, but as 1999 in the survey frame.
    if (frame) {
      const Point2 site = frame->toSite(anchor.x, anchor.y);
      json.key("x");
      roundedLength(json, site.x);
      json.key("y");
      roundedLength(json, site.y);
    } else {
      json.key("x");
      truncatedLength(json, anchor.x);
      json.key("y");
      truncatedLength(json, anchor.y);
    }
    deviceName(json, anchor.id, names);
    json.endObject();
  }
  json.endArray().endObject();
  return json.text();
}

std::string clearedLayoutPayload(std::int64_t timeMicros) {
  JsonWriter json;
  // The flag tells this body from a layout that happens to have no anchors, and the empty array
  // keeps "anchors" readable in the same way as in layoutPayload.
  json.beginObject().key("time").integer(timeMicros).key("cleared").boolean(true);
  json.key("anchors").beginArray().endArray().endObject();
  return json.text();
}

// Adds one complete object and does not clear the writer first, so a caller that reuses the writer
// has to clear it between messages.
void writeRawPositionPayload(JsonWriter& json, const RawPositionEvent& event,
                             const std::optional<SiteFrame>& frame, const PayloadContext& context) {
  json.beginObject()
      .key("time")
      .integer(event.timeMicros)
      .key("tag")
      .string(event.tagId)
      .key("cycle")
      .integer(event.cycleId)
      .key("period")
      .integer(event.periodId);
  frameName(json, frame);
  storedPosition(json, event.x, event.y, frame);
  json.key("anchors").beginArray();
  for (const std::string& anchor : event.anchorsUsed) json.string(anchor);
  json.endArray();
  // Last, so that a consumer of the fields before reads them where they always were.
  json.key("positioning").string(positioningModeName(event.positioning));
  wallClockTime(json, event.timeMicros, context);
  deviceName(json, event.tagId, context.names);
  json.endObject();
}

std::string rawPositionPayload(const RawPositionEvent& event, const std::optional<SiteFrame>& frame,
                               const PayloadContext& context) {
  JsonWriter json;
  writeRawPositionPayload(json, event, frame, context);
  return json.text();
}

void writeTrackCyclePayload(JsonWriter& json, const TrackCycleEvent& event,
                            const std::optional<SiteFrame>& frame, const PayloadContext& context) {
  json.beginObject()
      .key("time")
      .integer(event.timeMicros)
      .key("tag")
      .string(event.tagId)
      .key("cycle")
      .integer(event.cycleId);
  frameName(json, frame);
  json.key("points").beginArray();
  for (std::size_t period = 0; period < event.periods.size(); ++period) {
    const std::optional<TrackPoint>& point = event.periods[period];
    // A period without a point is skipped, not written as null. With points in periods 0 and 2 the
    // array has two entries, "period":0 and "period":2, so a reader must go by "period" and not by
    // the place in the array.
    if (!point) continue;
    json.beginObject().key("period").integer(static_cast<std::int64_t>(period));
    storedPosition(json, point->x, point->y, frame);
    json.endObject();
  }
  json.endArray();
  json.key("positioning").string(positioningModeName(event.positioning));
  wallClockTime(json, event.timeMicros, context);
  deviceName(json, event.tagId, context.names);
  json.endObject();
}

std::string trackCyclePayload(const TrackCycleEvent& event, const std::optional<SiteFrame>& frame,
                              const PayloadContext& context) {
  JsonWriter json;
  writeTrackCyclePayload(json, event, frame, context);
  return json.text();
}

void writeDeviceRecordPayload(JsonWriter& json, const DeviceRecordEvent& event,
                              const PayloadContext& context) {
  const AdminRecord& record = event.record;
  // An id that is neither of the two known ones is still reported, as "unknown", and the number
  // itself follows under "hwId".
  const char* kind = record.hwId == kAnchorHwId ? "anchor"
                     : record.hwId == kTagHwId  ? "tag"
                                                : "unknown";
  // The firmware version is text because as a number 1.10 would equal 1.1. The battery percentage
  // takes 255 as full: a vBat of 204 gives 80, and 128 gives 50.2, rounded to 50. Dividing by
  // 255.0 keeps the fraction that an integer division would drop.
  json.beginObject()
      .key("time")
      .integer(event.timeMicros)
      .key("device")
      .string(record.deviceId)
      .key("kind")
      .string(kind)
      .key("cycle")
      .integer(record.cycleId)
      .key("hwId")
      .integer(record.hwId)
      .key("firmware")
      .string(std::to_string(record.fwMajor) + "." + std::to_string(record.fwMinor))
      .key("vBat")
      .integer(record.sensorsData.vBat)
      .key("batteryPercent")
      .integer(std::lround(record.sensorsData.vBat / 255.0 * 100.0))
      .key("seat")
      .integer(record.cycle.seat)
      .key("uwbTxPower")
      .integer(record.uwb.txPow)
      .key("btPower")
      .integer(record.bt.btPower);
  wallClockTime(json, event.timeMicros, context);
  deviceName(json, record.deviceId, context.names);
  json.endObject();
}

std::string deviceRecordPayload(const DeviceRecordEvent& event, const PayloadContext& context) {
  JsonWriter json;
  writeDeviceRecordPayload(json, event, context);
  return json.text();
}

std::string statusPayload(bool online, std::string_view version,
                          std::optional<std::uint64_t> dropped) {
  JsonWriter json;
  json.beginObject().key("state").string(online ? "online" : "offline");
  json.key("version").string(version);
  // Without a count the key is left out altogether, unlike "ts" and "name" in other messages,
  // which become null.
  if (dropped) json.key("dropped").integer(static_cast<std::int64_t>(*dropped));
  json.endObject();
  return json.text();
}

std::string zoneCrossingPayload(const ZoneCrossingEvent& event) {
  JsonWriter json;
  writeZoneCrossingPayload(json, event);
  return json.text();
}

// Takes no context, since the event carries its wall-clock time ready made and no session origin
// has to be added.
void writeZoneCrossingPayload(JsonWriter& json, const ZoneCrossingEvent& event) {
  json.beginObject()
      .key("zone")
      .string(event.zone)
      .key("event")
      .string(event.event)
      .key("cycle")
      .integer(event.cycleId)
      .key("period")
      .integer(event.periodId)
      .key("time")
      .integer(event.timeMicros)
      .key("ts");
  // The chain above ends with the key "ts", so each branch must write exactly one value to keep
  // the object well formed.
  if (event.wallMicros) {
    json.string(isoUtcText(*event.wallMicros));
  } else {
    json.null();
  }
  json.endObject();
}

std::string withStation(std::string_view payload, std::string_view station) {
  // A writer of its own turns the station into a JSON string, quotes included, so the text can be
  // appended below as it is.
  JsonWriter name;
  name.string(station);
  std::string out;
  // Only the outer braces are checked and the text is not parsed. Anything that does not look like
  // an object is returned unchanged, without a station.
  if (payload.size() < 2 || payload.front() != '{' || payload.back() != '}')
    return std::string(payload);
  // The added text is the name, the 10 characters of "station": and at most one comma, and the
  // closing brace replaces the one cut off. The 12 therefore covers it and the string grows only
  // once.
  out.reserve(payload.size() + name.text().size() + 12);
  out.append(payload.substr(0, payload.size() - 1));
  // An empty object gets no comma: {} becomes {"station":"a"}, while {"x":1} becomes
  // {"x":1,"station":"a"}.
  if (payload.size() > 2) out += ',';
  out += "\"station\":";
  out += name.text();
  out += '}';
  return out;
}

}  // namespace velk
