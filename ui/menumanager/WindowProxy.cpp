// The main window's proxy in the rotated scene.
#include "menumanager/WindowProxy.h"

// Writes the flag's present state into each proposed set of item flags; flags() still returns the
// old set at this point.
QVariant WindowProxy::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemFlagsChange) {
        const quint32 kept = flags() & ItemAcceptsInputMethod;
        return QGraphicsProxyWidget::itemChange(change, (value.toUInt() & ~quint32(ItemAcceptsInputMethod)) | kept);
    }
    return QGraphicsProxyWidget::itemChange(change, value);
}
