/*
 * Reads hidraw nodes from a sysfs tree. ListHidrawNodes follows each class/hidraw entry to its HID
 * device and takes the ids and name from uevent, the interface number or physical path, and the
 * raw report descriptor. ParseReportDescriptor scans that descriptor for the first usage page and
 * usage and for any Report ID. PickConfigNode then chooses, among nodes with one id pair on the
 * same physical device, the node to send configuration to.
 */
#include "platform/hid/hidraw_sysfs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace mw {
namespace fs = std::filesystem;
namespace {

// Reads in 4 KiB chunks and stops once at least 64 KiB has been read. A missing file yields an
// empty string.
std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  while (in && text.size() < (1u << 16)) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

// Returns the value of the first line starting with "KEY="; for example, "A=1\nB=2" with key B
// gives "2". A missing key gives an empty string.
std::string UeventValue(const std::string& uevent, const std::string& key) {
  const std::string prefix = key + "=";
  std::size_t pos = 0;
  while (pos < uevent.size()) {
    std::size_t end = uevent.find('\n', pos);
    if (end == std::string::npos) end = uevent.size();
    if (uevent.compare(pos, prefix.size(), prefix) == 0) return uevent.substr(pos + prefix.size(), end - pos - prefix.size());
    pos = end + 1;
  }
  return {};
}

// For example, "hidraw3" gives 3, and any other name gives -1, so it sorts first. Sorting by this
// number puts hidraw10 after hidraw9, where string order would not.
int NodeNumber(const std::string& name) {
  int n = -1;
  return std::sscanf(name.c_str(), "hidraw%d", &n) == 1 ? n : -1;
}

}  // namespace

ReportDescriptorInfo ParseReportDescriptor(std::span<const std::uint8_t> d) {
  ReportDescriptorInfo info;
  bool seen_page = false, seen_usage = false;
  std::size_t i = 0;
  while (i < d.size()) {
    const std::uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: data size, tag, then the data
      if (i + 1 >= d.size()) {
        info.valid = false;
        break;
      }
      i += 3 + std::size_t{d[i + 1]};
      continue;
    }
    // The size code 3 means 4 bytes, and data is little-endian. For example, 0x06 0x00 0xFF has 2
    // data bytes, value 0xFF00, and tag 0x04.
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (i + 1 + size > d.size()) {
      info.valid = false;
      break;
    }
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < size; ++b) value |= std::uint32_t{d[i + 1 + b]} << (8 * b);
    switch (prefix & 0xFC) {
      case 0x04:  // Usage Page
        // Only the first usage page and usage are kept, which are those of the first collection.
        if (!seen_page) info.usage_page = static_cast<std::uint16_t>(value), seen_page = true;
        break;
      case 0x08:  // Usage
        if (!seen_usage) info.usage = static_cast<std::uint16_t>(value), seen_usage = true;
        break;
      case 0x84:  // Report ID
        info.numbered = true;
        break;
      default: break;
    }
    i += 1 + size;
  }
  // A long item's skip can land past the end without failing the in-loop check, so it is caught
  // here.
  if (i > d.size()) info.valid = false;  // a long item ran past the end
  return info;
}

std::vector<HidrawNode> ListHidrawNodes(const fs::path& sysfs_root, const fs::path& dev_root) {
  std::vector<HidrawNode> nodes;
  std::error_code ec;
  // A missing directory sets ec and yields an empty list. Entries with an unresolvable device link
  // or without a three-field HID_ID are skipped.
  for (const fs::directory_entry& entry : fs::directory_iterator(sysfs_root / "class" / "hidraw", ec)) {
    HidrawNode node;
    node.name = entry.path().filename().string();
    node.devnode = dev_root / node.name;
    std::error_code link_ec;
    const fs::path hid = fs::canonical(entry.path() / "device", link_ec);  // .../0003:VVVV:PPPP.NNNN
    if (link_ec) continue;
    const std::string uevent = ReadSmallFile(hid / "uevent");
    unsigned bus = 0, vid = 0, pid = 0;
    if (std::sscanf(UeventValue(uevent, "HID_ID").c_str(), "%x:%x:%x", &bus, &vid, &pid) != 3) continue;
    node.vendor_id = static_cast<std::uint16_t>(vid);
    node.product_id = static_cast<std::uint16_t>(pid);
    node.hid_name = UeventValue(uevent, "HID_NAME");
    const fs::path usb_interface = hid.parent_path();
    int number = -1;
    if (std::sscanf(ReadSmallFile(usb_interface / "bInterfaceNumber").c_str(), "%x", &number) == 1) {
      node.interface_number = number;
      // The USB device directory is the parent of the interface, so all interfaces of one mouse
      // share this physical value.
      node.physical = usb_interface.parent_path().string();
    } else {
      // Not behind a USB interface (Bluetooth, uhid): the kernel's physical path names it.
      const std::string phys = UeventValue(uevent, "HID_PHYS");
      // Without a '/', rfind gives npos and the whole value is kept.
      node.physical = phys.substr(0, phys.rfind('/'));
    }
    const std::string descriptor = ReadSmallFile(hid / "report_descriptor");
    node.descriptor.assign(descriptor.begin(), descriptor.end());
    node.info = ParseReportDescriptor(node.descriptor);
    nodes.push_back(std::move(node));
  }
  std::sort(nodes.begin(), nodes.end(),
            [](const HidrawNode& a, const HidrawNode& b) { return NodeNumber(a.name) < NodeNumber(b.name); });
  return nodes;
}

// The first matching node's physical path groups its siblings. The choice prefers a vendor-defined
// usage page (0xFF00 and above), then interface 1, then that first node. The returned pointer is
// valid only while nodes lives.
const HidrawNode* PickConfigNode(const std::vector<HidrawNode>& nodes, std::uint16_t vid, std::uint16_t pid) {
  const HidrawNode* first = nullptr;
  for (const HidrawNode& n : nodes)
    if (n.vendor_id == vid && n.product_id == pid) {
      first = &n;
      break;
    }
  if (!first) return nullptr;
  const HidrawNode *vendor_page = nullptr, *second = nullptr;
  for (const HidrawNode& n : nodes) {
    if (n.vendor_id != vid || n.product_id != pid || n.physical != first->physical) continue;
    if (!vendor_page && n.info.usage_page >= 0xFF00) vendor_page = &n;
    if (!second && n.interface_number == 1) second = &n;
  }
  return vendor_page ? vendor_page : second ? second : first;
}

// Lowercase, two digits per byte, no separators; for example, {0x0A, 0xFF} gives "0aff".
std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

}  // namespace mw
