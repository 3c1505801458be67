#include "interface_tables.h"

namespace restest {

const std::vector<ExpectedDialog>& ExpectedDialogs() {
    static const std::vector<ExpectedDialog> dialogs = {
        {105, kChinese, u"卸载打印机驱动", 309, 176,
         {{1, u"BUTTON", u"删除", 0x50010001, 198, 155, 50, 14},
          {2, u"BUTTON", u"关闭", 0x50010000, 252, 155, 50, 14},
          {1001, u"SysTreeView32", u"", 0x50910006, 7, 22, 295, 126},
          {1002, u"STATIC", u"以下打印机驱动组件将被删除，请确认。", 0x50020000, 8, 9, 294, 8},
          {1003, u"msctls_progress32", u"", 0x40800000, 17, 56, 273, 20}}},
        {105, kEnglish, u"Uninstall printer driver", 309, 176,
         {{1, u"BUTTON", u"Remove", 0x50010001, 198, 155, 50, 14},
          {2, u"BUTTON", u"Close", 0x50010000, 252, 155, 50, 14},
          {1001, u"SysTreeView32", u"", 0x50910006, 7, 22, 295, 126},
          {1002, u"STATIC", u"The printer components below will be removed from you computer.", 0x50020000, 8, 9,
           294, 8},
          {1003, u"msctls_progress32", u"", 0x40800000, 17, 56, 273, 20}}},
        {106, kChinese, u"一键安装驱动", 301, 132,
         {{2, u"BUTTON", u"取消", 0x50010000, 244, 111, 50, 14},
          {3, u"BUTTON", u"向导", 0x40010000, 185, 111, 50, 14},
          {1003, u"msctls_progress32", u"", 0x50800000, 14, 80, 273, 20},
          {1005, u"EDIT", u"", 0x50A10844, 15, 7, 271, 68}}},
        {106, kEnglish, u"OneClick installer", 301, 132,
         {{2, u"BUTTON", u"Cancel", 0x50010000, 244, 111, 50, 14},
          {3, u"BUTTON", u"Wizard", 0x40010000, 185, 111, 50, 14},
          {1003, u"msctls_progress32", u"", 0x40800000, 14, 84, 273, 20},
          {1005, u"EDIT", u"", 0x50A10844, 15, 7, 271, 68}}},
    };
    return dialogs;
}

const std::vector<ExpectedText>& ExpectedTexts() {
    static const std::vector<ExpectedText> texts = {
        {101, u"没有找到设备，请确认打印机已经开机并接入电脑。点\"向导\"进入打印机安装向导，点”取消“退出程序。",
         u"No device found, please make sure the printer is turned on and connected to the computer. Click "
         u"\"Wizard\" to load the add printer wizard, \"Cancel\" to exit."},
        {102, u"提示信息", u"Message"},
        {103, u"打印机[%ws]驱动已成功安装到端口[%ws]。", u"The printer [%ws] is installed on the port [%ws]."},
        {104, u"打印机驱动安装失败，错误码:%d，请联系技术支持。",
         u"The printer driver install failed, error code:%d. Please contact our technical support."},
        {105, u"没有找到可以删除的打印机组件", u"Nothing need to be removed there"},
        {106, u"驱动程序包:%ws,  版本:%ws, %ws, %ws", u"Driver Package:%ws, version:%ws, %ws, %ws"},
        {107, u"未知驱动程序包", u"No driver package"},
        {108, u"打印机驱动:%ws, %ws, 版本:%d.%d.%d.%d, %ws", u"Printer Driver:%ws, %ws, version:%d.%d.%d.%d, %ws"},
        {109, u"无打印机驱动", u"No printer driver"},
        {110, u"打印机:%ws 安装在端口: %ws. %ws", u"Printer:%ws on the port: %ws. %ws"},
        {111, u"无打印机", u"No printer"},
        {112, u"已删除", u"Removed."},
        {113, u"删除失败，错误码:0x%x", u"Failed. Error:%d"},
        {114, u"驱动卸载失败，请重试，或者重启系统后再试，或者联系技术支持获得帮助。",
         u"Uninstall driver failed. Please try again, or reboot your OS then try again, or contact our support for "
         u"assistance."},
        {115, u"驱动卸载成功", u"The driver is uninstalled."},
        {116, u"驱动文件夹:%ws", u"The driver folder: %ws"},
        {117, u"发现打印机设备 %ws，正在安装驱动程序...\r\n", u"Found the printer %ws and doing driver installation...\r\n"},
        {118, u"完成", u"Done"},
        {119, u"此程序只能从只有管理员可以更改的文件夹运行，例如安装程序创建的安装文件夹。请运行安装程序来安装驱动。",
         u"This program runs only from a folder that only administrators can change, such as the install folder "
         u"that setup makes. Run setup to install the driver."},
    };
    return texts;
}

}  // namespace restest
