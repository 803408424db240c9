/* Numbers of the dialog templates, controls, bitmaps and cursors, shared by the resource
   script and the dialog code. Plain #defines: windres reads this file too. */
#ifndef LUMADRIFT_RESOURCE_IDS_H
#define LUMADRIFT_RESOURCE_IDS_H

/* Dialog templates */
#define IDD_MAIN 101
#define IDD_PREVIEW_PANE 103
#define IDD_PREVIEW_FRAME 104
#define IDD_SHARPNESS_PAGE 129
#define IDD_RANGE_PAGE 130
#define IDD_PRESETS 132
#define IDD_PRESET_NAME 133

/* Bitmaps and cursors */
#define IDB_SKIN 122
#define IDC_BANNER_CURSOR 123
#define IDC_PAN_CURSOR 124
#define IDB_TITLE_BANNER 125
#define IDB_ABOUT 127

/* Main dialog (101) */
#define IDC_ZOOM_OUT 1002
#define IDC_ZOOM_IN 1006
#define IDC_HELP_BUTTON 1009
#define IDC_BYPASS 1028
#define IDC_ZOOM_LABEL 1031
#define IDC_PROGRESS 1066
#define IDC_TABS 1080
#define IDC_PRESET_TOGGLE 1082
#define IDC_PAGE_AREA 1099

/* Preview frame (104) */
#define IDC_ABOUT_PICTURE 1064

#endif
