/*
 * Template, control and menu ids shared by the resource templates and the dialog code that looks
 * controls up through them. An id only has to be unique inside its own template, so some values
 * repeat across dialogs. IDOK and IDCANCEL come from the platform headers, not from here.
 */
#pragma once
// Resource and control ids of QELconfig's dialogs and menu.

// Templates.
inline constexpr int IDD_LOGON = 101;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDR_MAIN_MENU = 103;
inline constexpr int IDD_REGISTRATION = 104;
inline constexpr int IDD_DEFINITIONS = 105;
inline constexpr int IDD_HOST_APP = 106;
inline constexpr int IDD_NX_INFO = 107;

// Main dialog.
inline constexpr int IDC_REGISTRATION = 1003;
inline constexpr int IDC_DEFINITIONS = 1004;
inline constexpr int IDC_HOST_APP = 1005;
inline constexpr int IDC_NX_INFO = 1006;
inline constexpr int IDC_RESET = 1007;
inline constexpr int IDC_STATUS = 1008;
// Menu command ids are kept in a range apart from the control ids and are unsigned, matching the
// menu item ids they are placed into.
inline constexpr unsigned int IDM_LOGON = 40001;
inline constexpr unsigned int IDM_EXIT = 40002;
inline constexpr unsigned int IDM_LOGOFF = 40003;

// Logon dialog.
inline constexpr int IDC_LOGON_SERVER = 1000;
inline constexpr int IDC_LOGON_USER = 1001;
inline constexpr int IDC_LOGON_PASSWORD = 1002;
inline constexpr int IDC_LOGON_SERVER_LABEL = 1037;
inline constexpr int IDC_LOGON_USER_LABEL = 1038;
inline constexpr int IDC_LOGON_PASSWORD_LABEL = 1039;

// Registration dialog.
inline constexpr int IDC_REG_SERVER_URL = 1009;
inline constexpr int IDC_REG_PORT = 1010;
inline constexpr int IDC_REG_HOST = 1011;
inline constexpr int IDC_REG_DATABASE = 1012;
inline constexpr int IDC_REG_CLIENT_URL = 1013;
inline constexpr int IDC_REG_PASSWORD = 1014;
inline constexpr int IDC_REG_HOST_LABEL = 1031;
inline constexpr int IDC_REG_SERVER_URL_LABEL = 1032;
inline constexpr int IDC_REG_PORT_LABEL = 1033;
inline constexpr int IDC_REG_DATABASE_LABEL = 1034;
inline constexpr int IDC_REG_CLIENT_URL_LABEL = 1035;
inline constexpr int IDC_REG_PASSWORD_LABEL = 1036;

// Definitions dialog.
inline constexpr int IDC_DEF_DOCUMENT = 1015;
inline constexpr int IDC_DEF_EMAIL = 1016;
inline constexpr int IDC_DEF_CROSSREF = 1017;
inline constexpr int IDC_DEF_SUPERSEDES = 1018;
inline constexpr int IDC_DEF_VERSIONS = 1019;
inline constexpr int IDC_DEF_DOCUMENT_LABEL = 1026;
inline constexpr int IDC_DEF_EMAIL_LABEL = 1027;
inline constexpr int IDC_DEF_CROSSREF_LABEL = 1028;
inline constexpr int IDC_DEF_SUPERSEDES_LABEL = 1029;
inline constexpr int IDC_DEF_VERSIONS_LABEL = 1030;

// Host application dialog.
inline constexpr int IDC_HOST_ID = 1020;
inline constexpr int IDC_HOST_PASSWORD = 1021;
inline constexpr int IDC_HOST_NAME = 1022;
inline constexpr int IDC_HOST_NAME_LABEL = 1024;
inline constexpr int IDC_HOST_ID_LABEL = 1040;
inline constexpr int IDC_HOST_PASSWORD_LABEL = 1041;

// Content-management information dialog.
inline constexpr int IDC_NX_SERVER = 1022;
inline constexpr int IDC_NX_ITEM_TYPE = 1023;
inline constexpr int IDC_NX_SERVER_LABEL = 1024;
inline constexpr int IDC_NX_ITEM_TYPE_LABEL = 1025;
