#pragma once

#include <QObject>
#include <utility>

namespace ulvek {

class ObservableSignals : public QObject {
    Q_OBJECT

signals:
    // After every change of value; setting the value it already has tells nobody.
    void changed();
};

// A value that screens redraw from.
template<class T>
class Observable : public ObservableSignals {
public:
    explicit Observable(T initial = {}) : value_(std::move(initial)) { }

    const T& value() const { return value_; }
    void set(T value)
    {
        if (value == value_)
            return;
        value_ = std::move(value);
        emit changed();
    }

private:
    T value_;
};

} // namespace ulvek
