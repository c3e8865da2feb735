#pragma once

#include "abstractcover.h"

#include <QPointer>

namespace bb::cascades {

class Control;

// A cover whose content is a control tree, usually the root of a cover document.
class SceneCover : public AbstractCover
{
    Q_OBJECT
public:
    explicit SceneCover(QObject* parent = nullptr);
    ~SceneCover() override;

    // The cover takes ownership of the content; a previous content is deleted.
    void setContent(Control* content);
    Control* content() const;

Q_SIGNALS:
    void contentChanged(bb::cascades::Control* content);

private:
    QPointer<Control> m_content;
};

} // namespace bb::cascades
