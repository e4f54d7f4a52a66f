#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>

// A window's part by its object name (any of its type when the name is empty). A missing part fails the
// test that asked for it, instead of crashing the whole run.
template <typename T>
T& Child(const QObject& window, const QString& name = QString()) {
    T* child = window.findChild<T*>(name);
    if (!child)
        throw std::logic_error("no part named \"" + name.toStdString() + "\" in " +
                               window.objectName().toStdString());
    return *child;
}
