/*
 * Checks how a lost receiver is recognised among the ports now present, and that a backend's ports
 * are described faithfully for that comparison. A table of cases feeds findSameReceiver a lost
 * port and a list of candidates, then compares the name it picks and the reason it gives. A match
 * needs a new name and either the same serial number or, where the lost port had none, a single
 * candidate that fits.
 */
#include "link/same_receiver.h"

#include <gtest/gtest.h>

#include "link/fake_port_backend.h"

namespace velk {
namespace {

using Ids = PortHandle::UsbIds;

// The defaults give every port the same USB ids and maker, so a case differs only in what it
// spells out. Passing std::nullopt removes a trait. The ids come before the maker here but after
// it in PortDescription.
PortDescription port(std::string name, std::optional<std::string> product,
                     std::optional<std::string> serial,
                     std::optional<Ids> ids = Ids{0x0483, 0x5740},
                     std::optional<std::string> maker = std::string("STMicroelectronics")) {
  return PortDescription{std::move(name), std::move(product), std::move(serial), std::move(maker),
                         ids};
}

TEST(SameReceiver, FindsTheLostReceiverUnderItsNewNameOnlyWhenItIsUnmistakable) {
  const PortDescription receiver = port("/dev/ttyACM0", "TAVRIN", "SN0001");
  const PortDescription noSerial = port("/dev/ttyUSB0", "TAVRIN", std::nullopt);
  struct Case {
    const char* what;
    PortDescription lost;
    std::vector<PortDescription> present;
    std::optional<std::string> found;
    const char* because;
  };
  // An equal serial is not enough if the product or the USB ids contradict it, but traits a
  // candidate lacks do not count against it. For a lost port without a serial, a candidate that
  // has one is no rival: /dev/ttyACM0 with SN0009 is passed over, which leaves /dev/ttyUSB1 as the
  // only fit.
  const Case cases[] = {
      {"same serial under a new name",
       receiver,
       {port("/dev/ttyS0", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        port("/dev/ttyACM1", "TAVRIN", "SN0001")},
       "/dev/ttyACM1",
       "the same USB serial number SN0001"},
      {"another receiver's serial",
       receiver,
       {port("/dev/ttyACM1", "TAVRIN", "SN0002")},
       std::nullopt,
       ""},
      {"the same serial on another kind of device",
       receiver,
       {port("/dev/ttyACM1", "OTHER", "SN0001")},
       std::nullopt,
       ""},
      {"the same serial with other USB ids",
       receiver,
       {port("/dev/ttyACM1", "TAVRIN", "SN0001", Ids{0x10c4, 0xea60})},
       std::nullopt,
       ""},
      {"only the old name present: not a new one",
       receiver,
       {port("/dev/ttyACM0", "TAVRIN", "SN0001")},
       std::nullopt,
       ""},
      {"a candidate that tells less still matches by serial",
       receiver,
       {port("/dev/ttyACM3", std::nullopt, "SN0001", std::nullopt, std::nullopt)},
       "/dev/ttyACM3",
       "the same USB serial number SN0001"},
      {"without a serial: the one port of the same device",
       noSerial,
       {port("/dev/ttyUSB1", "TAVRIN", std::nullopt), port("/dev/ttyACM0", "TAVRIN", "SN0009")},
       "/dev/ttyUSB1",
       "the only port of the same USB device (TAVRIN)"},
      {"without a serial: two such ports cannot be told apart",
       noSerial,
       {port("/dev/ttyUSB1", "TAVRIN", std::nullopt), port("/dev/ttyUSB2", "TAVRIN", std::nullopt)},
       std::nullopt,
       ""},
      {"a pseudo-terminal has nothing to match by",
       port("/dev/pts/3", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       {port("/dev/pts/4", std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
       std::nullopt,
       ""},
      {"nothing present", receiver, {}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<SameReceiver> found = findSameReceiver(c.lost, c.present);
    // Stops the test if one side has a value and the other has not, so both can be dereferenced
    // below. Where no match is expected, the loop moves on and the empty reason is never compared.
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (!found) continue;
    EXPECT_EQ(found->name, *c.found);
    EXPECT_EQ(found->because, c.because);
  }
}

TEST(SameReceiver, DescribesEveryListedPortOfABackend) {
  test::FakePortBackend backend;
  backend.add("/dev/ttyUSB0");
  backend.add("/dev/ttyUSB1");
  const std::vector<PortDescription> described = describePorts(backend);
  ASSERT_EQ(described.size(), 2u);
  EXPECT_EQ(described[0].name, "/dev/ttyUSB0");
  // The expected values are asked of the backend itself, so the test does not depend on which
  // identity the fake gives its ports.
  EXPECT_EQ(described[0].usbProduct, backend.portByName("/dev/ttyUSB0")->usbProduct());
  EXPECT_EQ(described[1].usbSerial, backend.portByName("/dev/ttyUSB1")->usbSerial());
}

}  // namespace
}  // namespace velk
