"""What the user must see: the texts and dialog tables of qelclick in the two
languages, written out here independently of the resource files."""

ENGLISH = "en"
CHINESE = "zh"

TEXTS = {
    ENGLISH: {
        101: "No device found, please make sure the printer is turned on and connected to the computer. "
             "Click \"Wizard\" to load the add printer wizard, \"Cancel\" to exit.",
        103: "The printer [%ws] is installed on the port [%ws].",
        105: "Nothing need to be removed there",
        107: "No driver package",
        108: "Printer Driver:%ws, %ws, version:%d.%d.%d.%d, %ws",
        110: "Printer:%ws on the port: %ws. %ws",
        112: "Removed.",
        113: "Failed. Error:%d",
        114: "Uninstall driver failed. Please try again, or reboot your OS then try again, or contact our "
             "support for assistance.",
        116: "The driver folder: %ws",
        117: "Found the printer %ws and doing driver installation...\r\n",
        118: "Done",
    },
    CHINESE: {
        101: "没有找到设备，请确认打印机已经开机并接入电脑。点\"向导\"进入打印机安装向导，点”取消“退出程序。",
        103: "打印机[%ws]驱动已成功安装到端口[%ws]。",
        105: "没有找到可以删除的打印机组件",
        107: "未知驱动程序包",
        108: "打印机驱动:%ws, %ws, 版本:%d.%d.%d.%d, %ws",
        110: "打印机:%ws 安装在端口: %ws. %ws",
        112: "已删除",
        113: "删除失败，错误码:0x%x",
        114: "驱动卸载失败，请重试，或者重启系统后再试，或者联系技术支持获得帮助。",
        116: "驱动文件夹:%ws",
        117: "发现打印机设备 %ws，正在安装驱动程序...\r\n",
        118: "完成",
    },
}


def text(language, number, *arguments):
    """A text formatted as wsprintfW would: %ws, %d and %x in order."""
    template = TEXTS[language][number]
    out, index, at = "", 0, 0
    while at < len(template):
        if template.startswith("%ws", at):
            value = arguments[index]
            out += "(null)" if value is None else value
            at += 3
        elif template.startswith("%d", at):
            out += "%d" % arguments[index]
            at += 2
        elif template.startswith("%x", at):
            out += "%x" % (arguments[index] & 0xFFFFFFFF)
            at += 2
        else:
            out += template[at]
            at += 1
            continue
        index += 1
    return out


# Dialog tables: size in dialog units, title, and per control id the class,
# text, whether it starts visible, and x, y, cx, cy.
DIALOGS = {
    (105, ENGLISH): {
        "size": (309, 176), "title": "Uninstall printer driver",
        "controls": {
            1: ("Button", "Remove", True, (198, 155, 50, 14)),
            2: ("Button", "Close", True, (252, 155, 50, 14)),
            1001: ("SysTreeView32", "", True, (7, 22, 295, 126)),
            1002: ("Static", "The printer components below will be removed from you computer.", True, (8, 9, 294, 8)),
            1003: ("msctls_progress32", "", False, (17, 56, 273, 20)),
        },
    },
    (105, CHINESE): {
        "size": (309, 176), "title": "卸载打印机驱动",
        "controls": {
            1: ("Button", "删除", True, (198, 155, 50, 14)),
            2: ("Button", "关闭", True, (252, 155, 50, 14)),
            1001: ("SysTreeView32", "", True, (7, 22, 295, 126)),
            1002: ("Static", "以下打印机驱动组件将被删除，请确认。", True, (8, 9, 294, 8)),
            1003: ("msctls_progress32", "", False, (17, 56, 273, 20)),
        },
    },
    (106, ENGLISH): {
        "size": (301, 132), "title": "OneClick installer",
        "controls": {
            2: ("Button", "Cancel", True, (244, 111, 50, 14)),
            3: ("Button", "Wizard", False, (185, 111, 50, 14)),
            1003: ("msctls_progress32", "", False, (14, 84, 273, 20)),
            1005: ("Edit", "", True, (15, 7, 271, 68)),
        },
    },
    (106, CHINESE): {
        "size": (301, 132), "title": "一键安装驱动",
        "controls": {
            2: ("Button", "取消", True, (244, 111, 50, 14)),
            3: ("Button", "向导", False, (185, 111, 50, 14)),
            1003: ("msctls_progress32", "", True, (14, 80, 273, 20)),
            1005: ("Edit", "", True, (15, 7, 271, 68)),
        },
    },
}
