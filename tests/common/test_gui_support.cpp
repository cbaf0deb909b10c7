#include "test_support.h"

#include <QTest>
#include <QWidget>

namespace melvora::test {

HeldLeftButton::HeldLeftButton(QWidget* w) : w_(w)
{
    QTest::mousePress(w_, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
}

HeldLeftButton::~HeldLeftButton()
{
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        QTest::mouseRelease(w_, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
}

} // namespace melvora::test
