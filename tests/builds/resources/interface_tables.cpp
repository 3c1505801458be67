/*
 * Holds the expected interface texts as two constant tables. Each accessor builds its table on the
 * first call and then returns a reference to that same table, so callers share it and cannot
 * change it. The dialog table has a separate row for each language, while a row of the text table
 * carries both languages side by side. A change to a dialog or a string in the resources has to be
 * repeated here by hand.
 */
#include "interface_tables.h"

namespace restest {

// The reference stays valid until the program's static objects are destroyed, so callers may keep
// it or iterate over it without a copy.
const std::vector<ExpectedDialog>& ExpectedDialogs() {
    // A row is identified by dialog id and language together. The two rows of a dialog list the
    // same ids and classes in the same order and differ only in title and texts. Class names are
    // spelled as ReadDialog returns them, so a predefined class such as 0x0080 appears as BUTTON.
    // An empty text stands for a control without a caption.
    static const std::vector<ExpectedDialog> dialogs = {
        {IDD_UNINSTALL,
         kChinese,
         u"卸载打印机驱动",
         {{IDOK, u"BUTTON", u"删除"},
          {IDCANCEL, u"BUTTON", u"关闭"},
          {IDC_COMPONENTS, u"SysTreeView32", u""},
          {IDC_PROMPT, u"STATIC", u"以下打印机驱动组件将被删除，请确认。"},
          {IDC_PROGRESS, u"msctls_progress32", u""}}},
        {IDD_UNINSTALL,
         kEnglish,
         u"Uninstall printer driver",
         {{IDOK, u"BUTTON", u"Remove"},
          {IDCANCEL, u"BUTTON", u"Close"},
          {IDC_COMPONENTS, u"SysTreeView32", u""},
          {IDC_PROMPT, u"STATIC", u"The printer components below will be removed from you computer."},
          {IDC_PROGRESS, u"msctls_progress32", u""}}},
        {IDD_INSTALL,
         kChinese,
         u"一键安装驱动",
         {{IDCANCEL, u"BUTTON", u"取消"},
          {IDC_WIZARD, u"BUTTON", u"向导"},
          {IDC_PROGRESS, u"msctls_progress32", u""},
          {IDC_MESSAGES, u"EDIT", u""}}},
        {IDD_INSTALL,
         kEnglish,
         u"OneClick installer",
         {{IDCANCEL, u"BUTTON", u"Cancel"},
          {IDC_WIZARD, u"BUTTON", u"Wizard"},
          {IDC_PROGRESS, u"msctls_progress32", u""},
          {IDC_MESSAGES, u"EDIT", u""}}},
    };
    return dialogs;
}

// Built once and shared in the same way as the dialog table.
const std::vector<ExpectedText>& ExpectedTexts() {
    // Chinese comes before English in each row; swapping them still compiles, as both are UTF-16
    // strings. Inserts such as %ws and %d and the closing \r\n are part of the stored text and are
    // not expanded here. Both languages of a row have the same number of inserts in the same
    // order, so one list of arguments fits either. The compiler joins adjacent literals without a
    // separator, so a wrapped text must keep the space at the end of its line.
    static const std::vector<ExpectedText> texts = {
        {IDS_NO_DEVICE,
         u"没有找到设备，请确认打印机已经开机并接入电脑。点\"向导\"进入打印机安装向导，点”取消“退出程序。",
         u"No device found, please make sure the printer is turned on and connected to the computer. Click "
         u"\"Wizard\" to load the add printer wizard, \"Cancel\" to exit."},
        {IDS_CAPTION, u"提示信息", u"Message"},
        {IDS_INSTALLED, u"打印机[%ws]驱动已成功安装到端口[%ws]。",
         u"The printer [%ws] is installed on the port [%ws]."},
        {IDS_INSTALL_FAILED, u"打印机驱动安装失败，错误码:%d，请联系技术支持。",
         u"The printer driver install failed, error code:%d. Please contact our technical support."},
        {IDS_NOTHING_FOUND, u"没有找到可以删除的打印机组件", u"Nothing need to be removed there"},
        {IDS_PACKAGE, u"驱动程序包:%ws,  版本:%ws, %ws, %ws", u"Driver Package:%ws, version:%ws, %ws, %ws"},
        {IDS_NO_PACKAGE, u"未知驱动程序包", u"No driver package"},
        {IDS_DRIVER, u"打印机驱动:%ws, %ws, 版本:%d.%d.%d.%d, %ws",
         u"Printer Driver:%ws, %ws, version:%d.%d.%d.%d, %ws"},
        {IDS_NO_DRIVER, u"无打印机驱动", u"No printer driver"},
        {IDS_PRINTER, u"打印机:%ws 安装在端口: %ws. %ws", u"Printer:%ws on the port: %ws. %ws"},
        {IDS_NO_PRINTER, u"无打印机", u"No printer"},
        {IDS_REMOVED, u"已删除", u"Removed."},
        {IDS_REMOVE_FAILED, u"删除失败，错误码:0x%x", u"Failed. Error:%d"},
        {IDS_UNINSTALL_FAILED, u"驱动卸载失败，请重试，或者重启系统后再试，或者联系技术支持获得帮助。",
         u"Uninstall driver failed. Please try again, or reboot your OS then try again, or contact our support for "
         u"assistance."},
        {IDS_UNINSTALLED, u"驱动卸载成功", u"The driver is uninstalled."},
        {IDS_FOLDER, u"驱动文件夹:%ws", u"The driver folder: %ws"},
        {IDS_FOUND_PRINTER, u"发现打印机设备 %ws，正在安装驱动程序...\r\n",
         u"Found the printer %ws and doing driver installation...\r\n"},
        {IDS_DONE, u"完成", u"Done"},
        {IDS_UNSAFE_FOLDER,
         u"此程序只能从只有管理员可以更改的文件夹运行，例如安装程序创建的安装文件夹。请运行安装程序来安装驱动。",
         u"This program runs only from a folder that only administrators can change, such as the install folder "
         u"that setup makes. Run setup to install the driver."},
        {IDS_NOT_INSTALL_FOLDER,
         u"此卸载程序只能卸载安装文件夹中的驱动，此处未做任何更改。请运行安装文件夹 %ws 中的卸载程序来卸载驱动。",
         u"This uninstaller removes the driver only from its install folder, and nothing was changed. To remove the "
         u"driver, run the uninstaller in %ws."},
    };
    return texts;
}

}  // namespace restest
