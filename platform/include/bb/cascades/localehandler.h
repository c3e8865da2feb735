#pragma once

#include <QObject>

namespace bb::cascades {

// Reports changes of the system language: each locale change event that reaches the
// application object becomes one systemLanguageChanged(), and so does each change of the
// system's language in org.freedesktop.locale1 (system bus), which first becomes the
// default QLocale.
class LocaleHandler : public QObject
{
    Q_OBJECT
public:
    explicit LocaleHandler(QObject* parent = nullptr);
    ~LocaleHandler() override;

Q_SIGNALS:
    void systemLanguageChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace bb::cascades
