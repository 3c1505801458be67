// The numbers of qelclick's resources, shared by qelclick.rc, the program
// and the tests. Only #define lines: the resource compiler reads this file
// too.
#ifndef QELCLICK_RESOURCE_H
#define QELCLICK_RESOURCE_H

// Icon group, loaded when the program starts.
#define IDI_PRINTER 102

// Dialogs.
#define IDD_UNINSTALL 105
#define IDD_INSTALL 106

// Controls. The dialogs' buttons also use IDOK (Remove) and IDCANCEL
// (Close or Cancel).
#define IDC_WIZARD 3
#define IDC_COMPONENTS 1001
#define IDC_PROMPT 1002
#define IDC_PROGRESS 1003
#define IDC_MESSAGES 1005

// Texts of the string table, in Chinese and in English.
#define IDS_NO_DEVICE 101
#define IDS_CAPTION 102
#define IDS_INSTALLED 103
#define IDS_INSTALL_FAILED 104
#define IDS_NOTHING_FOUND 105
#define IDS_PACKAGE 106
#define IDS_NO_PACKAGE 107
#define IDS_DRIVER 108
#define IDS_NO_DRIVER 109
#define IDS_PRINTER 110
#define IDS_NO_PRINTER 111
#define IDS_REMOVED 112
#define IDS_REMOVE_FAILED 113
#define IDS_UNINSTALL_FAILED 114
#define IDS_UNINSTALLED 115
#define IDS_FOLDER 116
#define IDS_FOUND_PRINTER 117
#define IDS_DONE 118
#define IDS_UNSAFE_FOLDER 119
#define IDS_NOT_INSTALL_FOLDER 120

#endif
