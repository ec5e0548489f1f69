// The application object's start under Qt.

#include "toolkit/Forms.h"

#include <QApplication>

#include "WindowStyle.h"

namespace toolkit {

void TApplication::Initialize() const
{
    QApplication::setStyle(new WindowStyle(QApplication::style()->name()));
}

}  // namespace toolkit
