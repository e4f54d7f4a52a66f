#include "dispatcher.h"

#include <QMetaObject>

namespace transceiver {

void Dispatcher::post(const PortEvent& event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(event);
    }
    QMetaObject::invokeMethod(
        this, [this] { drain(); }, Qt::QueuedConnection);
}

void Dispatcher::retire() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            retired_ = true;
            drain();
        },
        Qt::QueuedConnection);
}

void Dispatcher::drain() {
    if (draining_)
        return;  // a callback is running a nested event loop: the outer drain goes on after it
    draining_ = true;
    for (;;) {
        PortEvent event;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty())
                break;
            event = queue_.front();
            queue_.pop_front();
        }
        deliver_(event);
    }
    draining_ = false;
    if (retired_)
        deleteLater();
}

}  // namespace transceiver
