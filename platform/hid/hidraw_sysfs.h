#pragma once
// What the kernel says about the attached hidraw nodes, read from sysfs: ids, interface,
// the physical device each node belongs to, and the report descriptor. Both the hidapi
// backend and `mwctl doctor` read it, so they always agree on which node is which.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mw {

struct ReportDescriptorInfo {
  std::uint16_t usage_page = 0;  // of the first top-level collection
  std::uint16_t usage = 0;
  // Reports carry a report id (the descriptor has Report ID items). Then the command byte
  // of a feature report is its report id; otherwise a 0 goes in front of every report.
  bool numbered = false;
  bool valid = true;  // false when an item runs past the end
};

ReportDescriptorInfo ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

struct HidrawNode {
  std::string name;                // "hidraw3"
  std::filesystem::path devnode;   // "/dev/hidraw3"
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  int interface_number = -1;       // -1 when the parent is not a USB interface
  std::string physical;            // the USB device the node belongs to (sysfs path or HID_PHYS)
  std::string hid_name;            // HID_NAME from the kernel
  std::vector<std::uint8_t> descriptor;
  ReportDescriptorInfo info;
};

// Every hidraw node under <sysfs_root>/class/hidraw, sorted by node number.
std::vector<HidrawNode> ListHidrawNodes(const std::filesystem::path& sysfs_root = "/sys",
                                        const std::filesystem::path& dev_root = "/dev");

// The node that carries the configuration reports among `nodes` of one id pair: on the first
// physical device found, the vendor-defined usage page, else interface 1, else its first node.
const HidrawNode* PickConfigNode(const std::vector<HidrawNode>& nodes, std::uint16_t vendor_id,
                                 std::uint16_t product_id);

std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace mw
