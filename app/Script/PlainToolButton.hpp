#pragma once

#include <QString>
#include <QToolButton>

namespace brenmoor {

// A borderless button of the script pane with its help text as tooltip.
inline QToolButton* plainToolButton(const QString& text, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(help);
    button->setAutoRaise(true);
    return button;
}

}  // namespace brenmoor
