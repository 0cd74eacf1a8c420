#pragma once
// A sysfs tree and a hidapi that stand in for attached mice: nodes with ids, interfaces,
// report descriptors and physical devices, and devices that answer with canned replies.
#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/hid/hidapi_bridge.h"
#include "tests/test_support.h"

namespace mw::test {

// A vendor-page interface without report ids, and the same numbered: Usage Page 0xFF00,
// Usage 1, Collection, (Report ID 0x8B,) 8 bytes of feature data, End Collection.
inline const std::vector<std::uint8_t> kUnnumberedDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08,
                                                                0x95, 0x08, 0xB1, 0x02, 0xC0};
inline const std::vector<std::uint8_t> kNumberedDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x8B,
                                                              0x75, 0x08, 0x95, 0x07, 0xB1, 0x02, 0xC0};
// A plain mouse interface: Usage Page 1 (generic desktop), Usage 2 (mouse).
inline const std::vector<std::uint8_t> kMouseDescriptor = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0};

class FakeSysfs {
 public:
  std::filesystem::path root() const { return dir_.path(); }

  // A hidraw node on interface `iface` of the USB device `usb` ("1-1", "1-2", ...).
  void AddNode(const std::string& name, const std::string& usb, int iface, std::uint16_t vid, std::uint16_t pid,
               const std::vector<std::uint8_t>& descriptor) {
    const auto interface_dir = dir_.path() / "devices" / "usb1" / usb / (usb + ":1." + std::to_string(iface));
    char hid_name[32], iface_text[8], uevent[128];
    std::snprintf(hid_name, sizeof hid_name, "0003:%04X:%04X.%04d", vid, pid, ++count_);
    std::snprintf(iface_text, sizeof iface_text, "%02x\n", iface);
    std::snprintf(uevent, sizeof uevent, "DRIVER=hid-generic\nHID_ID=0003:%08X:%08X\nHID_NAME=Test Mouse\n", vid, pid);
    const auto hid = interface_dir / hid_name;
    WriteText(interface_dir / "bInterfaceNumber", iface_text);
    WriteText(hid / "uevent", uevent);
    WriteBytes(hid / "report_descriptor", descriptor);
    const auto cls = dir_.path() / "class" / "hidraw" / name;
    std::filesystem::create_directories(cls);
    std::filesystem::create_directory_symlink(hid, cls / "device");
  }
  void RemoveNode(const std::string& name) { std::filesystem::remove_all(dir_.path() / "class" / "hidraw" / name); }

 private:
  TempDir dir_;
  int count_ = 0;
};

// What one fake node answers and what it was sent.
struct FakeNode {
  std::vector<std::uint8_t> reply;  // returned by every feature read, as many bytes as it holds
  int deny_errno = 0;               // Open fails with it
  int fail_after = -1;              // transfers that succeed before every later one fails
  std::function<void()> on_fail;    // called once at the first failure (the unplug)
  std::vector<std::vector<std::uint8_t>> features, writes;
  int transfers = 0;
};

class FakeHidApi : public HidApi {
 public:
  std::map<std::string, FakeNode> nodes;  // by devnode
  std::mutex mutex;

  std::unique_ptr<HidDevice> Open(const std::filesystem::path& devnode, int& error) override {
    std::lock_guard lock(mutex);
    FakeNode& node = nodes[devnode.string()];
    if (node.deny_errno) {
      error = node.deny_errno;
      return nullptr;
    }
    return std::make_unique<Device>(*this, node);
  }

 private:
  class Device : public HidDevice {
   public:
    Device(FakeHidApi& api, FakeNode& node) : api_(api), node_(node) {}
    int SendFeature(std::span<const std::uint8_t> r) override {
      if (!Transfer()) return -1;
      std::lock_guard lock(api_.mutex);
      node_.features.emplace_back(r.begin(), r.end());
      return static_cast<int>(r.size());
    }
    int GetFeature(std::span<std::uint8_t> r) override {
      if (!Transfer()) return -1;
      std::lock_guard lock(api_.mutex);
      std::copy_n(node_.reply.begin(), std::min(node_.reply.size(), r.size()), r.begin());
      return static_cast<int>(node_.reply.size());
    }
    int Write(std::span<const std::uint8_t> r) override {
      if (!Transfer()) return -1;
      std::lock_guard lock(api_.mutex);
      node_.writes.emplace_back(r.begin(), r.end());
      return static_cast<int>(r.size());
    }
    int Read(std::span<std::uint8_t>, int) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return 0;
    }

   private:
    bool Transfer() {
      std::function<void()> unplug;
      {
        std::lock_guard lock(api_.mutex);
        const int n = node_.transfers++;
        if (node_.fail_after < 0 || n < node_.fail_after) return true;
        if (n == node_.fail_after) unplug = node_.on_fail;
      }
      if (unplug) unplug();
      return false;
    }
    FakeHidApi& api_;
    FakeNode& node_;
  };
};

}  // namespace mw::test
