#pragma once
// Resource ids of QXPort.rc, shared with the code that loads them.

#define QXPORT_ICON 1
#define QXPORT_GLYPH_REFRESH 101
#define QXPORT_GLYPH_REFRESH_2X 102
#define QXPORT_GLYPH_CLOSE_PROGRAM 103
#define QXPORT_GLYPH_CLOSE_PROGRAM_2X 104
#define QXPORT_GLYPH_CANCEL 105
#define QXPORT_GLYPH_CANCEL_2X 106
