#pragma once
// A port profile's texts as Qt's, for comparing them with what a Qt control shows.

#include <QStringList>

#include <string>
#include <vector>

namespace fake {

inline QStringList Texts(const std::vector<std::u16string>& texts)
{
    QStringList result;
    for (const std::u16string& text : texts)
        result << QString::fromStdU16String(text);
    return result;
}

}  // namespace fake
