// The numbers of setup's resources, shared by setup.rc, the program and the
// tests. Only #define lines: the resource compiler reads this file too.
#ifndef SETUP_RESOURCE_H
#define SETUP_RESOURCE_H

// Icon group of the program file.
#define IDI_PRINTER 102

// The driver package, a ZIP archive of the resource type "DRIVER".
#define IDR_DRIVER_PACKAGE 101

// The message of an interactive run over an installation by the MSI, in
// English and Chinese.
#define IDS_MSI_INSTALLED 201

#endif
