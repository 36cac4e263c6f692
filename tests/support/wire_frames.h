#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/protocol/bytes.h"

// Frames written byte by byte from the wire layout, without the system's own encoders: a test
// that feeds these checks the decoders against the layout, not against their inverse.
namespace velk::testing::wire {

inline Bytes id(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return {a, b, c};
}
inline const Bytes kNoId{0, 0, 0};

inline void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}
inline void appendLe16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) append(out, part);
  return out;
}

// Type, the two length bytes (they are added: the payload length is split unevenly over them, so
// that a reader combining them into one number goes wrong), payload. At most 510 payload bytes.
inline Bytes frame(std::uint8_t type, const Bytes& payload) {
  const std::size_t n = payload.size();
  const std::size_t a = n > 255 ? 255 : n - n / 3;
  Bytes out{type, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(n - a)};
  append(out, payload);
  return out;
}

// ---- ranging (type 1) ----

inline Bytes tagEntry(const Bytes& tagId, std::uint8_t signal, std::vector<std::uint16_t> tofs) {
  Bytes out = tagId;
  out.push_back(signal);
  for (std::uint16_t tof : tofs) appendLe16(out, tof);
  return out;
}

// `header` is the group's first byte as sent: values per tag in bits 0-5, bits 6-7 as given.
inline Bytes group(std::uint8_t header, const std::vector<Bytes>& entries) {
  Bytes out{header, static_cast<std::uint8_t>(entries.size())};
  for (const Bytes& entry : entries) append(out, entry);
  return out;
}

inline Bytes impact(const Bytes& tagId, std::uint8_t hco, std::uint8_t mby) {
  Bytes out = tagId;
  out.push_back(hco);
  out.push_back(mby);
  return out;
}

// Every member has an initialiser, so that a case names only what it sets.
struct Ranging {
  Bytes device = {};
  std::uint16_t cycle = 0;
  Bytes peer = kNoId;
  std::uint8_t peerSignal = 0;
  std::uint16_t peerTofs[4] = {0, 0, 0, 0};
  std::vector<Bytes> groups = {};
  Bytes tail = {};  // what follows the groups: impact entries, spare bytes
  // The group count sent; by default the number of groups.
  int groupCount = -1;
};

inline Bytes ranging(const Ranging& r) {
  Bytes payload = r.device;
  appendLe16(payload, r.cycle);
  append(payload, r.peer);
  payload.push_back(r.peerSignal);
  for (std::uint16_t tof : r.peerTofs) appendLe16(payload, tof);
  append(payload, {0x5C, 0x5D, 0x5E});  // inertial block, read past
  payload.push_back(static_cast<std::uint8_t>(r.groupCount >= 0 ? r.groupCount : r.groups.size()));
  for (const Bytes& g : r.groups) append(payload, g);
  append(payload, r.tail);
  return frame(1, payload);
}

// ---- administration (type 3) ----

struct Admin {
  Bytes device = {};
  std::uint16_t cycle = 0;
  std::uint8_t fwMajor = 0, fwMinor = 0, hwId = 0, seat = 0, btPower = 0, txPow = 0, vBat = 0;
  std::size_t frameLength = 62;
  std::uint8_t filler = 0xA5;  // every byte the system does not read
};

inline Bytes admin(const Admin& a) {
  Bytes out(a.frameLength, a.filler);
  const Bytes head = frame(3, Bytes(a.frameLength - 3));
  std::copy(head.begin(), head.begin() + 3, out.begin());
  std::copy(a.device.begin(), a.device.end(), out.begin() + 3);
  out[6] = static_cast<std::uint8_t>(a.cycle & 0xFF);
  out[7] = static_cast<std::uint8_t>(a.cycle >> 8);
  out[8] = a.fwMajor;
  out[9] = a.fwMinor;
  out[10] = a.hwId;
  out[19] = a.seat;
  out[38] = a.btPower;
  out[39] = a.txPow;
  out[58] = a.vBat;
  return out;
}

// ---- inertial (types 5, 6, 7) ----

// Samples of `width` bits, two's complement, packed least significant bit first from byte 9.
// The bits after the last sample up to the byte border are set when `spareBitsSet`; `extraBytes`
// more stream bytes follow (too few bits for another sample, or the frame's own choice).
inline Bytes inertial(std::uint8_t type, const Bytes& device, std::uint16_t cycle,
                      const std::vector<int>& samples, int width, bool spareBitsSet = false,
                      const Bytes& extraBytes = {}) {
  const std::size_t bits = samples.size() * static_cast<std::size_t>(width);
  Bytes stream((bits + 7) / 8, 0);
  std::size_t j = 0;
  for (int sample : samples) {
    const std::uint32_t raw = static_cast<std::uint32_t>(sample) & ((1u << width) - 1);
    for (int i = 0; i < width; ++i, ++j)
      if (raw >> i & 1u) stream[j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
  }
  if (spareBitsSet)
    for (; j < stream.size() * 8; ++j) stream[j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
  Bytes payload = device;
  appendLe16(payload, cycle);
  payload.push_back(0x3C);  // not read
  append(payload, stream);
  append(payload, extraBytes);
  return frame(type, payload);
}

// A frame of a type without a payload of its own (2 or 4): consumed, nothing else.
inline Bytes filler(std::size_t payloadLength, std::uint8_t type = 2) {
  return frame(type, Bytes(payloadLength, 0x00));
}

}  // namespace velk::testing::wire
