import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// A one-line text field drawn with an outline (primary while it has the focus); `dense`
// makes it lower.
TextField {
    id: field

    property bool dense: false

    leftPadding: 12
    rightPadding: 12
    topPadding: dense ? 8 : 14
    bottomPadding: dense ? 8 : 14
    placeholderTextColor: Theme.colors.onSurfaceVariant
    selectByMouse: true

    background: Rectangle {
        implicitHeight: field.dense ? 40 : 52
        radius: 4
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.colors.primary : Theme.colors.outline
    }
}
