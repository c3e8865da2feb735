#pragma once

#include "call.h"

#include <QObject>

namespace bb::system::phone {

// The phone service. Reports every update of every call on the main thread. Where the
// machine has no telephony service it reports nothing.
class Phone : public QObject
{
    Q_OBJECT
public:
    explicit Phone(QObject* parent = nullptr);
    ~Phone() override;

Q_SIGNALS:
    void callUpdated(const bb::system::phone::Call& call);
};

} // namespace bb::system::phone
