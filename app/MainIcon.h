#pragma once
// The program's icon: three networked computers, at every size drawn for the
// desktop's icon theme, so that each screen density gets a sharp picture
// rather than an enlarged one. The 32-pixel picture is the window's.

#include <QIcon>

QIcon MainIcon();
