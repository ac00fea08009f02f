import QtQuick
import QtQuick.Controls
import Velmorin

// An icon button of the profile page with its tooltip; while `loading` it shows a small
// progress ring instead of the icon and cannot be pressed. Focused, it grows to 120 %.
ToolButton {
    id: button

    property string glyph
    property bool loading: false

    enabled: !loading
    focusPolicy: Qt.StrongFocus
    icon.source: loading ? "" : "qrc:/Velmorin/assets/icons/" + glyph + ".svg"
    icon.color: Theme.colors.onSurfaceVariant
    display: AbstractButton.IconOnly
    Accessible.name: text
    ToolTip.visible: hovered || visualFocus
    ToolTip.text: text
    FocusGrowth.factor: 1.2
    scale: FocusGrowth.scale
    Behavior on scale { NumberAnimation { duration: 200 } }

    BusyIndicator {
        anchors.centerIn: parent
        width: 20
        height: 20
        padding: 0
        visible: button.loading
        running: visible
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
