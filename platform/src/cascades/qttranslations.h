#pragma once

#include <QObject>
#include <QTranslator>

namespace bb::cascades {

// Qt's own texts (standard buttons such as "Close", "Save", "Cancel") in the user's language,
// from the translations that come with Qt; loaded again when the language changes.
class QtTranslations : public QObject
{
    Q_OBJECT
public:
    explicit QtTranslations(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();

    QTranslator m_translator;
};

} // namespace bb::cascades
