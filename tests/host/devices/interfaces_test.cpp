#include <cstddef>

#include "tests/support/spooler_machine.h"

namespace {

const char16_t kInterfaceKey[] =
    u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\##?#";
const char16_t kPathTail[] = u"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

class Interfaces : public SpoolerMachine {
protected:
    static HDEVINFO PresentPrinters() {
        return SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                    DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }

    // The device paths of a set, read as the installer reads them.
    static std::vector<std::u16string> Paths(HDEVINFO set) {
        std::vector<std::u16string> paths;
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof data;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data); ++i) {
            DWORD size = 0;
            SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
            std::vector<BYTE> buffer(size);
            auto* detail = (PSP_DEVICE_INTERFACE_DETAIL_DATA_W)buffer.data();
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr));
            paths.push_back(detail->DevicePath);
        }
        return paths;
    }

    static std::vector<std::u16string> PresentPaths() {
        HDEVINFO set = PresentPrinters();
        auto paths = Paths(set);
        SetupDiDestroyDeviceInfoList(set);
        return paths;
    }

    static sim::UsbPrinterRecord Printer(const char16_t* description, DWORD port) {
        sim::UsbPrinterRecord record;
        record.portDescription = std::u16string(description);
        record.portNumber = port;
        return record;
    }
};

TEST_F(Interfaces, NoPrinterPluggedEnumeratesNothing) {
    HDEVINFO set = PresentPrinters();
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Interfaces, DevicePathsAndDetailSizes) {
    sim::control::PlugUsbPrinter(Printer(u"POS TR-A1T", 1));
    sim::UsbPrinterRecord upper = Printer(u"POS TR-A2", 2);
    upper.vendorId = u"0FE6";
    upper.serial = u"AB12";
    upper.pathAsGiven = true;
    sim::control::PlugUsbPrinter(upper);
    sim::UsbPrinterRecord other = Printer(u"Label", 3);
    other.vendorId = u"04B8";
    other.productId = u"0E15";
    sim::control::PlugUsbPrinter(other);

    const std::vector<std::u16string> expected = {
        std::u16string(u"\\\\?\\usb#vid_0fe6&pid_811e#sn0001") + kPathTail,
        std::u16string(u"\\\\?\\usb#vid_0FE6&pid_811e#AB12") + kPathTail,
        std::u16string(u"\\\\?\\usb#vid_04b8&pid_0e15#sn0003") + kPathTail,
    };
    HDEVINFO set = PresentPrinters();
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    for (DWORD i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data));
        EXPECT_EQ(data.Flags, DWORD(SPINT_ACTIVE));
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        DWORD size = 0;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, &device));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(size, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (expected[i].size() + 1) * 2);
        EXPECT_NE(device.DevInst, 0u);

        std::vector<BYTE> buffer(size);
        auto* detail = (PSP_DEVICE_INTERFACE_DETAIL_DATA_W)buffer.data();
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SetLastError(0xdeadbeef);
        ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), 0xdeadbeefu);
        EXPECT_EQ(std::u16string(detail->DevicePath), expected[i]);
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 3, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(Interfaces, RecordSizesMustBeTheDocumentedOnes) {
    static_assert(sizeof(void*) != 8 || sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8, "64-bit detail size");
    static_assert(sizeof(void*) != 8 || sizeof(SP_DEVICE_INTERFACE_DATA) == 32, "64-bit interface data size");
    sim::control::PlugUsbPrinter(Printer(u"POS TR-A1T", 1));
    HDEVINFO set = PresentPrinters();
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data - 1;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));

    BYTE buffer[512];
    auto* detail = (PSP_DEVICE_INTERFACE_DETAIL_DATA_W)buffer;
    for (DWORD cbSize :
         {DWORD(0), DWORD(6), DWORD(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 2), DWORD(sizeof buffer)}) {
        if (cbSize == sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        detail->cbSize = cbSize;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, sizeof buffer, nullptr, nullptr)) << cbSize;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER)) << cbSize;
    }
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device + 4;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, sizeof buffer, nullptr, &device));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(Interfaces, SetIsASnapshotOfThePresentDevices) {
    int first = sim::control::PlugUsbPrinter(Printer(u"POS TR-A1T", 1));
    HDEVINFO set = PresentPrinters();
    sim::control::PlugUsbPrinter(Printer(u"POS TR-A2", 2));
    sim::control::UnplugUsbPrinter(first);
    EXPECT_EQ(Paths(set).size(), 1u);
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(PresentPaths(),
              std::vector<std::u16string>{std::u16string(u"\\\\?\\usb#vid_0fe6&pid_811e#sn0002") + kPathTail});

    // Without DIGCF_PRESENT the unplugged printer's interface is listed too.
    set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
    EXPECT_EQ(Paths(set).size(), 2u);
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(Interfaces, ScheduledPlugAppearsWhenItsTimeHasCome) {
    int id = sim::control::PlugUsbPrinterAt(Printer(u"POS TR-A1T", 1), 5000);
    sim::control::UnplugUsbPrinterAt(id, 9000);
    EXPECT_TRUE(PresentPaths().empty());
    sim::AdvanceMs(5000);
    EXPECT_EQ(PresentPaths().size(), 1u);
    sim::AdvanceMs(4000);
    EXPECT_TRUE(PresentPaths().empty());
}

TEST_F(Interfaces, DeviceParametersAsUsbprintRecordsThem) {
    sim::UsbPrinterRecord full = Printer(u"POS TR-A1T", 7);
    full.serial = u"Q1W2";
    sim::control::PlugUsbPrinter(full);
    sim::UsbPrinterRecord sparse = Printer(u"POS HV-3", 8);
    sparse.portDescription.reset();
    sparse.serialNumber.reset();
    sim::control::PlugUsbPrinter(sparse);

    auto paths = PresentPaths();
    ASSERT_EQ(paths.size(), 2u);
    std::vector<std::u16string> keys;
    for (const auto& path : paths) {
        std::u16string key = kInterfaceKey + path.substr(4) + u"\\#\\Device Parameters";
        keys.push_back(key.substr(5));
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keys[0].c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    WCHAR text[64] = {};
    DWORD size = sizeof text, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Port Description", nullptr, &type, (LPBYTE)text, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(std::u16string(text), u"POS TR-A1T");
    DWORD number = 0;
    size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(key, u"Port Number", nullptr, &type, (LPBYTE)&number, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(number, 7u);
    size = sizeof text;
    EXPECT_EQ(RegQueryValueExW(key, u"Serial Number", nullptr, &type, (LPBYTE)text, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"Q1W2");
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keys[1].c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    size = sizeof text;
    EXPECT_EQ(RegQueryValueExW(key, u"Port Description", nullptr, &type, (LPBYTE)text, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, u"Serial Number", nullptr, &type, (LPBYTE)text, &size), ERROR_FILE_NOT_FOUND);
    size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(key, u"Port Number", nullptr, &type, (LPBYTE)&number, &size), ERROR_SUCCESS);
    EXPECT_EQ(number, 8u);
    RegCloseKey(key);
}

TEST_F(Interfaces, PortNumbersAndHardwareIds) {
    sim::control::PlugUsbPrinter(Printer(u"ABC", 0));
    sim::UsbPrinterRecord chosen = Printer(u"POS TR-A1T", 0);
    chosen.hardwareId = u"USBPRINT\\PrinterPOS8060EB";
    sim::control::PlugUsbPrinter(chosen);
    auto devices = sim::control::UsbDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].portName, u"USB001");
    EXPECT_EQ(devices[1].portName, u"USB002");
    EXPECT_EQ(devices[0].record.hardwareId, u"USBPRINT\\ABC4721");
    EXPECT_EQ(devices[1].record.hardwareId, u"USBPRINT\\PrinterPOS8060EB");
    EXPECT_EQ(devices[0].instanceId, u"USB\\VID_0FE6&PID_811E\\SN0001");
}

TEST_F(Interfaces, ReenumerationFromTheRoot) {
    DEVINST root = 0;
    SetLastError(0xdeadbeef);
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), DWORD(CR_SUCCESS));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    sim::AdvanceMs(250);
    EXPECT_EQ(CM_Reenumerate_DevNode(root, 0), DWORD(CR_SUCCESS));
    EXPECT_EQ(sim::control::Reenumerations(), std::vector<uint64_t>{250});
    EXPECT_EQ(CM_Reenumerate_DevNode(root + 77, 0), DWORD(CR_INVALID_DEVNODE));
    EXPECT_EQ(CM_Locate_DevNodeW(nullptr, nullptr, 0), DWORD(CR_INVALID_POINTER));
    EXPECT_EQ(CM_Locate_DevNodeW(&root, (DEVINSTID_W)u"USB\\VID_0FE6&PID_811E\\SN0001", 0), DWORD(CR_NO_SUCH_DEVNODE));
    sim::control::PlugUsbPrinter(Printer(u"POS TR-A1T", 1));
    DEVINST printer = 0;
    EXPECT_EQ(CM_Locate_DevNodeW(&printer, (DEVINSTID_W)u"usb\\vid_0fe6&pid_811e\\sn0001", 0), DWORD(CR_SUCCESS));
    EXPECT_NE(printer, root);
}

}  // namespace
